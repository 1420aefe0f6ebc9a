#include "editor/known_files.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include "files/file_place.h"

namespace {

bool SameFile(const KnownFile& a, std::uint64_t device, std::uint64_t inode) {
    return a.Device == device && a.Inode == inode;
}

// A file no longer under the name that led to it may have other names
// (hard links) this run never used: it stays known by which file it is
// alone, under a key no path can be.
std::string Unnamed(const KnownFile& file) {
    return std::string(1, '\0') + std::to_string(file.Device) + ":" + std::to_string(file.Inode);
}

// Where the name leads now, kept; null where it leads to no file. The
// content is the caller's to fill, in place: a record is 21 KB. replaced:
// the file a save found there and renamed a new one over, which had no
// other name (a save keeps a file with hard links in place), so that
// nothing of it is kept.
KnownFile* KeepPlace(Editor& ed, const std::string& name, FilePlace place, const FilePlace* replaced = nullptr) {
    if (place.Path.empty()) return nullptr;
    if (auto there = ed.Known.find(place.Path); there != ed.Known.end()) {
        const KnownFile& before = there->second;
        bool gone = replaced != nullptr && replaced->Inode != 0 && SameFile(before, replaced->Device, replaced->Inode);
        if (!gone && !SameFile(before, place.Device, place.Inode)) ed.Known[Unnamed(before)] = before;
    }
    KnownFile& known = ed.Known[place.Path];
    known.Device = place.Device;
    known.Inode = place.Inode;
    ed.LedTo[name] = place.Path;
    return &known;
}

// The file's other names (hard links) hold what it holds now.
void ShareWithLinks(Editor& ed, const KnownFile& file) {
    for (auto& [path, other] : ed.Known)
        if (&other != &file && SameFile(other, file.Device, file.Inode)) other.Content = file.Content;
}

// The file now at the place a check found: the save has just put it
// there, and the way to it need not be followed again, link by link; where
// the save made a new file, which file that is needs no look-up either.
FilePlace SavedAt(const std::string& name, const FilePlace& checked, const SavedFile& saved) {
    FilePlace place;
    place.Path = checked.Path.empty() ? checked.ToBe : checked.Path;
    if (place.Path.empty()) return FileReached(name);
    if (saved.Inode != 0) {
        place.Device = saved.Device;
        place.Inode = saved.Inode;
        return place;
    }
    struct stat st {};
    if (stat(place.Path.c_str(), &st) != 0) return FileReached(name);
    place.Device = static_cast<std::uint64_t>(st.st_dev);
    place.Inode = static_cast<std::uint64_t>(st.st_ino);
    return place;
}

}  // namespace

void Remember(Editor& ed, const std::string& name, const FileContent& content) {
    if (!content.Regular) return;
    if (KnownFile* known = KeepPlace(ed, name, FileReached(name))) {
        known->Content = content;
        ShareWithLinks(ed, *known);
    }
}

void RememberSaved(Editor& ed, const std::string& name, const FilePlace& checked, const SavedFile& saved) {
    if (KnownFile* known = KeepPlace(ed, name, SavedAt(name, checked, saved), &checked)) {
        known->Content.Regular = true;
        known->Content.Size = DriverRecordSize;
        known->Content.First = ed.Driver;
        ShareWithLinks(ed, *known);
    }
}

FileCheck CheckMeanwhile(const Editor& ed, const std::string& name, const FilePlace& now) {
    auto led = ed.LedTo.find(name);
    bool named = led != ed.LedTo.end();
    if (now.Path.empty()) {
        if (!named) return {};
        // A file removed meanwhile has nothing to lose; a link swapped in
        // that leads to no file yet still leads elsewhere.
        if (now.Error == ENOENT) {
            if (now.ToBe.empty() || now.ToBe == led->second) return {};
            return {Meanwhile::Elsewhere};
        }
        return {Meanwhile::Unreachable, now.Error};
    }
    // Another spelling of a known file is checked as that file, and so is a
    // name never used that is another hard link to one.
    auto known = ed.Known.find(named ? led->second : now.Path);
    bool linked = false;
    if (known == ed.Known.end() && !named) {
        known = std::find_if(ed.Known.begin(), ed.Known.end(),
                             [&](const auto& file) { return SameFile(file.second, now.Device, now.Inode); });
        linked = known != ed.Known.end();
    }
    if (known == ed.Known.end()) return {};
    const KnownFile& then = known->second;
    // Led elsewhere, even to the same device and inode: a file system may
    // give a new file the inode of one just removed.
    if (!linked && now.Path != known->first) return {Meanwhile::Elsewhere};
    bool sameFile = SameFile(then, now.Device, now.Inode);
    bool same = false;
    FileResult read = StillHolds(now.Path, then.Content, same);
    if (read.Number == ENOENT) return {};
    if (!read.Succeeded()) return {Meanwhile::Unreadable, read.Number};
    // A copy with the very same bytes, as another editor's save leaves, loses nothing.
    if (same) return {};
    return {sameFile ? Meanwhile::Changed : Meanwhile::Replaced};
}

