#pragma once

#include "marks/Mark.h"

#include <map>
#include <mutex>
#include <string>

namespace rigshot
{
    // Marks kept by picture id, apart from any picture: the cloud's pictures, whose service has no
    // place for them. Lists are shared, never copied, by whoever reads them.
    //
    // One lock, a leaf: nothing else is taken, and nothing is called out to, while it is held.
    class MarksBook
    {
    public:
        // An empty list (or none) removes the picture's entry.
        void set (const std::string& id, SharedMarks marks);
        SharedMarks find (const std::string& id) const;
        std::map<std::string, SharedMarks> all() const;
        void replaceAll (std::map<std::string, SharedMarks> marks);

    private:
        mutable std::mutex lock;
        std::map<std::string, SharedMarks> entries;
    };
} // namespace rigshot
