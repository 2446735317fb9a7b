/*
 * Turns a list of media items into an XML document and back, and can also write a fixed empty
 * document. Saving builds the whole text in memory, one item block after another, and only then
 * hands it to WriteFileAtomic. Loading parses the file, checks the root's name and appends one
 * heap item per accepted child node to the caller's list. Both directions apply the same UTF-8
 * test to an item's text, so a bad item is dropped alone and the rest of the list survives.
 */
#include "PlaylistXml.h"

#include "AtomicFile.h"
#include "XmlParserEngin.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wshadow"
#include "M3uFileParser.h"
#pragma GCC diagnostic pop

#include <QDebug>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

const char kDeclaration[] = "<?xml version='1.0' encoding='utf-8' ?>";

// emptyTag matters only for an empty value: an empty Artist becomes <Artist/>, an empty Name
// becomes <Name></Name>. The value is escaped but the name is not, so name must already be a valid
// element name.
void textElement(std::string* out, const char* name, const std::string& value, bool emptyTag)
{
    if (value.empty() && emptyTag) {
        *out += "<" + std::string(name) + "/>";
        return;
    }
    *out += "<" + std::string(name) + ">" + xmlEscape(value) + "</" + name + ">";
}

// long long holds every int and unsigned value unchanged, so one function serves both kinds of
// field.
void numberElement(std::string* out, const char* name, long long value)
{
    *out += "<" + std::string(name) + ">" + std::to_string(value) + "</" + name + ">";
}

bool validText(const CMediaItemExt& item)
{
    for (const std::string* s : {&item.Name, &item.Artist, &item.Album, &item.AlbumArtUrl,
                                 &item.Url, &item.Duration, &item.Class, &item.ParentId,
                                 &item.ObjectId, &item.Id})
        if (!CM3uFileParser::IsUtf8(*s)) return false;
    return true;
}

// A missing child or text that does not start with a number gives 0. Values outside int are
// clamped, not wrapped: "3000000000" is read as 2147483647.
int number(iks* node, const char* name)
{
    std::string text;
    if (!XMLParserEngin::childText(node, name, &text)) return 0;
    long long v = std::strtoll(text.c_str(), nullptr, 10);
    return static_cast<int>(v < INT_MIN ? INT_MIN : v > INT_MAX ? INT_MAX : v);
}

// As number(), but clamped to the unsigned range: "-5" gives 0 and "5000000000" gives 4294967295.
unsigned unsignedNumber(iks* node, const char* name)
{
    std::string text;
    if (!XMLParserEngin::childText(node, name, &text)) return 0;
    long long v = std::strtoll(text.c_str(), nullptr, 10);
    return static_cast<unsigned>(v < 0 ? 0 : v > UINT_MAX ? UINT_MAX : v);
}

}  // namespace

// One pass over the input, so the & of an entity just written is not escaped again: "a&<" becomes
// "a&amp;&lt;". Quotes stay as they are, which suits element content but not attribute values.
std::string xmlEscape(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        default: out += c;
        }
    }
    return out;
}

std::string playlistItemXml(const CMediaItemExt& item)
{
    std::string out = "<item>\r\n";
    textElement(&out, "Name", item.Name, false);
    textElement(&out, "Artist", item.Artist, true);
    textElement(&out, "Album", item.Album, true);
    textElement(&out, "AlbumArtUrl", item.AlbumArtUrl, true);
    textElement(&out, "Url", item.Url, true);
    textElement(&out, "Duration", item.Duration, true);
    textElement(&out, "Class", item.Class, false);
    textElement(&out, "ParentId", item.ParentId, false);
    textElement(&out, "ObjectId", item.ObjectId, false);
    numberElement(&out, "SampleRate", item.SampleRate);
    numberElement(&out, "Channels", item.Channels);
    numberElement(&out, "Bitrate", item.Bitrate);
    numberElement(&out, "Length", item.Length);
    numberElement(&out, "childCount", item.childCount);
    numberElement(&out, "isContainer", item.isContainer ? 1 : 0);
    numberElement(&out, "startTime", item.startTime);
    numberElement(&out, "endTime", item.endTime);
    numberElement(&out, "bitsPerSample", item.bitsPerSample);
    numberElement(&out, "isCueTrack", item.isCueTrack);
    numberElement(&out, "isIsoTrack", item.isIsoTrack);
    // A separate element from the text "Duration" above: XML names are case-sensitive, and the
    // loader reads both.
    numberElement(&out, "duration", item.duration);
    numberElement(&out, "trackNo", item.trackNo);
    textElement(&out, "Id", item.Id, false);
    out += "</item>\r\n";
    return out;
}

// Left-out items do not change the result; 0 means only that the file was written. An empty list
// still gives a complete document.
int savePlaylistXml(const CMediaItemList* list, const char* path)
{
    if (!list || !path) return -1;
    std::string doc = kDeclaration;
    doc += "<Playlist>\r\n";
    for (size_t i = 0; i < list->size(); ++i) {
        const CMediaItemExt* item = list->ext(i);
        if (!item) continue;
        if (!validText(*item)) {
            qWarning() << "playlist item with text that is not UTF-8 left out:" << i;
            continue;
        }
        doc += playlistItemXml(*item);
    }
    doc += "</Playlist>\r\n";
    std::string error;
    if (WriteFileAtomic(path, doc, 0644, &error) != 0) {
        qWarning() << "save playlist fails:" << path << error.c_str();
        return -1;
    }
    return 0;
}

int loadPlaylistXml(CMediaItemList* list, const char* path)
{
    if (!list) return -1;
    XMLParserEngin engine;
    // The order matters: the root's name is read only once the file has loaded and a root exists.
    if (!engine.loadFile(path) || !engine.root() ||
        std::string(XMLParserEngin::name(engine.root())) != "Playlist") {
        qWarning() << "load playlist fails:" << path;
        return -1;
    }
    // The loop header advances index, so skipped nodes count too and the logged number is the
    // position in the file.
    int index = 0;
    for (iks* node = XMLParserEngin::firstChild(engine.root()); node;
         node = XMLParserEngin::nextSibling(node), ++index) {
        // The unique_ptr frees the item when a bad one is skipped by continue.
        auto item = std::make_unique<CMediaItemExt>();
        struct {
            const char* name;
            std::string* field;
        } texts[] = {{"Url", &item->Url},           {"Name", &item->Name},
                     {"Artist", &item->Artist},     {"Album", &item->Album},
                     {"AlbumArtUrl", &item->AlbumArtUrl}, {"ObjectId", &item->ObjectId},
                     {"ParentId", &item->ParentId}, {"Class", &item->Class},
                     {"Duration", &item->Duration}};
        for (auto& t : texts) XMLParserEngin::childText(node, t.name, t.field);
        // Id is kept aside and goes through setId() after the other fields are filled. validText()
        // therefore sees a cleared Id, and the id needs its own UTF-8 test.
        std::string id;
        XMLParserEngin::childText(node, "Id", &id);
        item->Id.clear();
        if (!validText(*item) || !CM3uFileParser::IsUtf8(id)) {
            qWarning() << "playlist item with text that is not UTF-8 skipped:" << index;
            continue;
        }
        item->isContainer = number(node, "isContainer") != 0;
        item->SampleRate = number(node, "SampleRate");
        item->Channels = number(node, "Channels");
        item->Bitrate = number(node, "Bitrate");
        item->Length = unsignedNumber(node, "Length");
        item->childCount = unsignedNumber(node, "childCount");
        item->startTime = number(node, "startTime");
        item->endTime = number(node, "endTime");
        item->bitsPerSample = number(node, "bitsPerSample");
        item->isCueTrack = number(node, "isCueTrack");
        item->isIsoTrack = number(node, "isIsoTrack");
        item->duration = number(node, "duration");
        item->trackNo = number(node, "trackNo");
        item->setId(id.c_str());
        // Ownership leaves the unique_ptr here; the list receives the raw pointer.
        list->push_back(item.release());
    }
    return 0;
}

int writeEmptyPlaylistXml(const char* path)
{
    static const char kDocument[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Playlist/>\n";
    FILE* f = std::fopen(path ? path : "./Playlist.xml", "w");
    if (!f) return -1;
    // sizeof counts the terminating NUL, which must not reach the file.
    const size_t length = sizeof(kDocument) - 1;
    const bool written = std::fwrite(kDocument, 1, length, f) == length;
    // fclose comes first in the condition so that it runs even after a short write. Its result
    // counts because buffered bytes may fail only when flushed.
    return std::fclose(f) == 0 && written ? 0 : -1;
}
