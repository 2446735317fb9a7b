/*
 * Holds one iksemel tree and a text buffer, and fills the tree either straight from a file
 * (loadFile) or in two steps, readFile or setBuffer and then parseBuffer. The object owns the
 * tree: node pointers given out point into it and go stale when loadFile, parseBuffer or clear
 * deletes it. Saving goes through toString, so the whole text is in memory before it is written.
 */
#include "XmlParserEngin.h"

#include "AtomicFile.h"

#include <QDebug>

#include <cstdio>
#include <sys/stat.h>

namespace {
// A document larger than this is refused rather than loaded into memory.
constexpr off_t kMaxDocumentBytes = 64 << 20;
}

bool XMLParserEngin::loadFile(const char* path)
{
    // The old tree goes before the checks, so after a failed load root() no longer gives the
    // earlier document.
    if (mTree) {
        iks_delete(mTree);
        mTree = nullptr;
    }
    struct stat st;
    if (!path || stat(path, &st) != 0 || !S_ISREG(st.st_mode)) return false;
    if (st.st_size > kMaxDocumentBytes) {
        qWarning() << "xml file too large:" << path;
        return false;
    }
    return iks_load(path, &mTree) == IKS_OK && mTree;
}

bool XMLParserEngin::childText(iks* node, const char* name, std::string* text)
{
    iks* child = node ? iks_find(node, name) : nullptr;
    // Returns before clear(), so a missing element leaves the caller's text as it was.
    if (!child) return false;
    text->clear();
    // Only direct text pieces count; text inside nested elements is left out.
    for (iks* c = iks_child(child); c; c = iks_next(c))
        if (iks_type(c) == IKS_CDATA) text->append(iks_cdata(c), iks_cdata_size(c));
    return true;
}

std::string XMLParserEngin::cdataText(iks* node)
{
    iks* child = node ? iks_child(node) : nullptr;
    const char* text = child ? iks_cdata(child) : nullptr;
    if (!text) return std::string();
    std::string out(text);
    size_t end = out.find("]]>");
    if (end != std::string::npos) out.resize(end);
    return out;
}

int XMLParserEngin::readFile(const char* path)
{
    FILE* f = path ? std::fopen(path, "rb") : nullptr;
    if (!f) return 0;
    mBuffer.clear();
    char chunk[65536];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0 &&
           mBuffer.size() < static_cast<size_t>(kMaxDocumentBytes))
        mBuffer.append(chunk, n);
    std::fclose(f);
    mHasBuffer = true;
    return 1;
}

int XMLParserEngin::setBuffer(const char* text)
{
    mBuffer = text ? text : "";
    mHasBuffer = true;
    return 1;
}

int XMLParserEngin::parseBuffer()
{
    if (!mHasBuffer) return -1;
    if (mTree) iks_delete(mTree);
    mTree = nullptr;
    int error = IKS_OK;
    mTree = iks_tree(mBuffer.c_str(), mBuffer.size(), &error);
    return error;
}

std::string XMLParserEngin::toString(iks* node) const
{
    iks* x = node ? node : mTree;
    if (!x) return std::string();
    // iks_string allocates from the node's own stack here, so the text is freed with the tree; it
    // is copied and must not be freed by itself.
    char* text = iks_string(iks_stack(x), x);
    return text ? std::string(text) : std::string();
}

int XMLParserEngin::saveFile(const char* path) const
{
    if (!path || !mTree) return 0;
    return WriteFileAtomic(path, toString(mTree), 0644) == 0 ? 1 : 0;
}

void XMLParserEngin::clear()
{
    if (mTree) iks_delete(mTree);
    mTree = nullptr;
    mBuffer.clear();
    mHasBuffer = false;
}
