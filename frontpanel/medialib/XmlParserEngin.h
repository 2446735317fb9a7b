// A small document class over iksemel's DOM, as the last-playlist reader
// uses it. Not thread-safe; one engine per document.
#pragma once

#include <iksemel.h>

#include <string>

class XMLParserEngin {
public:
    XMLParserEngin() = default;
    virtual ~XMLParserEngin() { clear(); }
    XMLParserEngin(const XMLParserEngin&) = delete;
    XMLParserEngin& operator=(const XMLParserEngin&) = delete;

    // Parses the file at path into the tree; true when a document was read.
    bool loadFile(const char* path);
    iks* root() const { return mTree; }
    static const char* name(iks* node) { return node ? iks_name(node) : nullptr; }
    static iks* firstChild(iks* node) { return node ? iks_first_tag(node) : nullptr; }
    static iks* nextSibling(iks* node) { return node ? iks_next_tag(node) : nullptr; }
    // The character data of the first child element called name (all its
    // text pieces joined); false when there is no such element.
    static bool childText(iks* node, const char* name, std::string* text);
    // Reads the whole file into the buffer; 1, 0 when it cannot be read.
    int readFile(const char* path);
    // Copies text into the buffer; 1.
    int setBuffer(const char* text);
    // Parses the buffer into the tree: iksemel's code (0 ok), -1 without a buffer.
    int parseBuffer();
    // The node (or the whole tree) as text; empty for none.
    std::string toString(iks* node) const;
    static iks* findNode(iks* node, const char* name) { return node ? iks_find(node, name) : nullptr; }
    static const char* attribute(iks* node, const char* name)
    {
        return node ? iks_find_attrib(node, name) : nullptr;
    }
    static int type(iks* node) { return node ? static_cast<int>(iks_type(node)) : 0; }
    // The text of the node's first child, cut at the first "]]>"; empty for none.
    static std::string cdataText(iks* node);
    // Writes the tree to path; 1, 0 when the file cannot be written.
    int saveFile(const char* path) const;
    // Frees the tree and the buffer.
    void clear();

private:
    std::string mBuffer;
    bool mHasBuffer = false;
    iks* mTree = nullptr;
};
