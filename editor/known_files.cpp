#include "editor/known_files.h"

#include <cerrno>

void Remember(Editor& ed, const std::string& name, const FileContent& content) {
    if (!content.Regular) return;
    std::string file = FileReached(name);
    if (!file.empty()) ed.Known[file] = content;
}

bool ChangedMeanwhile(const Editor& ed, const std::string& name) {
    std::string file = FileReached(name);
    auto known = ed.Known.find(file);
    if (file.empty() || known == ed.Known.end()) return false;
    FileContent now;
    FileResult result = ReadContent(file, now);
    if (result.Number == ENOENT) return false;
    return !result.Succeeded() || !SameContent(now, known->second);
}
