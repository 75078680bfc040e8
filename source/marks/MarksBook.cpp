/*
 * Keeps each picture's marks under one mutex. set and replaceAll drop null or empty lists, so find
 * and all only ever hand out lists that hold marks. all copies the map of shared pointers under
 * the lock, not the lists themselves.
 */
#include "marks/MarksBook.h"

namespace rigshot
{
    void MarksBook::set (const std::string& id, SharedMarks marks)
    {
        const std::lock_guard held (lock);

        if (marks == nullptr || marks->empty())
            entries.erase (id);
        else
            entries[id] = std::move (marks);
    }

    SharedMarks MarksBook::find (const std::string& id) const
    {
        const std::lock_guard held (lock);
        const auto found = entries.find (id);
        return found != entries.end() ? found->second : nullptr;
    }

    std::map<std::string, SharedMarks> MarksBook::all() const
    {
        const std::lock_guard held (lock);
        return entries;
    }

    void MarksBook::replaceAll (std::map<std::string, SharedMarks> marks)
    {
        std::erase_if (marks, [] (const auto& entry)
                       { return entry.second == nullptr || entry.second->empty(); });
        const std::lock_guard held (lock);
        // After the swap, the old map sits in the parameter and is released after the lock has
        // been dropped.
        entries.swap (marks);
    }
} // namespace rigshot
