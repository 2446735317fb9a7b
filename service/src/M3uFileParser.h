// Playlist entries and the reading and writing of M3U / M3U8 files.
//
// The service keeps one CM3uFileParser as its current playlist. The front
// panel uses the same class in its own flavour: entry lines become URIs
// resolved against a base location, no path is kept and no album-art lines
// are written.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct M3uEntry {
    M3uEntry() = default;
    M3uEntry(std::string entryUri, std::string entryTitle, std::string entryArtist,
             std::string entryAlbumArtUrl, int32_t entryDuration)
        : uri(std::move(entryUri)), title(std::move(entryTitle)), artist(std::move(entryArtist)),
          albumArtUrl(std::move(entryAlbumArtUrl)), duration(entryDuration)
    {
    }

    std::string uri;         // the entry line: a path or URL
    std::string title;       // from #EXTINF; the uri when the file gives none
    std::string artist;      // from #EXTINF; empty when none
    std::string albumArtUrl; // from #EXTALBUMARTURL; empty when none
    int32_t duration = -1;   // seconds from #EXTINF; -1 when unknown
};

enum class M3uFlavor {
    Service,    // entry lines kept as written; keeps the path
    FrontPanel, // entry lines resolved to URIs; keeps no path
};

class CM3uFileParser {
public:
    // Longest line read, in characters (without the line end). Longer lines
    // are dropped with a diagnostic.
    static constexpr size_t kMaxLine = 4095;

    explicit CM3uFileParser(M3uFlavor flavor = M3uFlavor::Service);
    virtual ~CM3uFileParser();
    CM3uFileParser(const CM3uFileParser&) = delete;
    CM3uFileParser& operator=(const CM3uFileParser&) = delete;

    M3uFlavor Flavor() const { return flavor_; }

    int Count() const;
    // The entry at index, or null when index is negative or not below Count().
    M3uEntry* At(int index) const;
    // Deletes every entry; path and name stay.
    void Clear();

    std::string GetPath() const { return path_; }
    std::string GetName() const { return name_; }
    void SetName(const std::string& name) { name_ = name; }

    // Appends the entries of the file to those already held. -1 when the file
    // cannot be opened for reading (or is a directory), else 0, also when it
    // yields no entry. Sets the path once a line of the file was read
    // (service flavour).
    int LoadFromFile(const char* path);
    // Front-panel form: each entry line is fixed up to a URI reference and
    // resolved against baseLocation (null: the playlist file's own path).
    // An entry that does not resolve is kept as written when it starts with
    // a scheme and "://", and dropped otherwise. The title defaults to the
    // line as written. In the service flavour baseLocation is not used.
    int LoadFromFile(const char* path, const char* baseLocation);
    int LoadFromFile(const std::string& path) { return LoadFromFile(path.c_str()); }

    // 0 on success, -1 for a null path, -2 when the file cannot be created,
    // -3 when writing it fails. The file is written beside the target and
    // renamed over it, so a failed save leaves the old playlist intact.
    // The front-panel flavour writes no #EXTALBUMARTURL lines.
    int SaveToFile(const char* path) const;
    int SaveToFile(const std::string& path) const { return SaveToFile(path.c_str()); }

    // Appends entry and takes it over: 0; -1 (not appended, ownership not
    // taken) when entry is null or that same object is already in the list.
    int AddEntry(M3uEntry* entry);
    // Builds an entry (absent texts are empty; duration 0) and appends it.
    int AddItem(const char* uri, const char* title, const char* artist, const char* albumArtUrl);
    // Removes the entry at index and hands it back (null when index is
    // outside 0 .. Count() - 1).
    std::unique_ptr<M3uEntry> RemoveAt(int index);

    // A copy of text when it is valid UTF-8 (no overlong forms, no surrogates,
    // nothing above U+10FFFF), else nothing. A null text is not valid.
    static std::optional<std::string> IsValidUtf8(const char* text);
    // The same test over a buffer that may hold NUL bytes; a NUL byte makes
    // it invalid (the text could not be passed on whole).
    static bool IsUtf8(const std::string& text);

    // The #EXTINF duration field: an optional sign and decimal digits (up to
    // the first other character; no digits give 0). A value outside the
    // 32-bit signed range gives -1. Never throws.
    static int32_t ParseDuration(const std::string& text);

private:
    std::optional<std::string> resolveEntry(const std::string& line,
                                            const std::string& base) const;

    M3uFlavor flavor_;
    std::vector<std::unique_ptr<M3uEntry>> entries_;
    std::string path_;
    std::string name_;
};
