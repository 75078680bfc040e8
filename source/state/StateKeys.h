#pragma once

// The properties of the instance's state tree: what the host saves with the project, and what the
// page reads from the "parametersUpdate" document. The one place each name is written.
namespace stateKeys
{
    inline constexpr const char* mode = "mode";
    inline constexpr const char* uniqueId = "uniqueId";
    // The last change, written so that tree listeners hear every one.
    inline constexpr const char* trigger = "trigger";
    inline constexpr const char* width = "width";
    inline constexpr const char* height = "height";
    inline constexpr const char* pluginVersion = "pluginVersion";

    inline constexpr const char* localTrackTitle = "localTrackTitle";
    inline constexpr const char* localFolderName = "localFolderName";
    // The capture link's secret (hex), made on first use; a copy of the instance makes its own.
    // Never sent to the page with the tree: only the connection document carries the link.
    inline constexpr const char* captureSecret = "captureSecret";

    inline constexpr const char* userAccountId = "userAccountId";
    inline constexpr const char* userId = "userId";
    inline constexpr const char* userEmail = "userEmail";

    inline constexpr const char* selectedUserAccountId = "selectedUserAccountId";
    inline constexpr const char* selectedProjectId = "selectedProjectId";
    inline constexpr const char* selectedProjectTitle = "selectedProjectTitle";
    inline constexpr const char* selectedVersionId = "selectedVersionId";
    inline constexpr const char* selectedVersionTitle = "selectedVersionTitle";
    inline constexpr const char* selectedTrackId = "selectedTrackId";
    inline constexpr const char* selectedTrackTitle = "selectedTrackTitle";

    // The cloud pictures' marks: a marks document (picture id to list) as JSON text. Only in the
    // saved tree; the instance holds them apart while it runs. Local pictures keep theirs in
    // their records.
    inline constexpr const char* cloudMarks = "cloudMarks";

    // Left by earlier versions; cleared when the pictures are.
    inline constexpr const char* imageIndex = "imageIndex";
    inline constexpr const char* pictures = "pictures";
    inline constexpr const char* positions = "positions";
    inline constexpr const char* metadata = "metadata";
    inline constexpr const char* dummy = "dummy";
} // namespace stateKeys
