/*
 * Checks the text fields and cover bytes that CMetadata holds, first from one thread and then with
 * a writer and a reader at once. A table of member pointers drives the same checks over the eight
 * text fields, through single setters and getters and through the MetadataTexts snapshot. Texts
 * and cover are replaced separately, and clear empties both.
 */
#include "media/Metadata.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

// Ties the setter, getter and MetadataTexts member of one field together. The type of set picks
// the const char* overload of setters such as setTitle, which also takes a std::string.
struct TextField {
    const char* name;
    void (CMetadata::*set)(const char*);
    std::string (CMetadata::*get)() const;
    std::string MetadataTexts::*member;
};

// A text field that is not listed here is skipped by the tests that loop over the table.
const TextField kFields[] = {
    {"title", &CMetadata::setTitle, &CMetadata::getTitle, &MetadataTexts::title},
    {"artist", &CMetadata::setArtist, &CMetadata::getArtist, &MetadataTexts::artist},
    {"album", &CMetadata::setAlbum, &CMetadata::getAlbum, &MetadataTexts::album},
    {"year", &CMetadata::setYear, &CMetadata::getYear, &MetadataTexts::year},
    {"genre", &CMetadata::setGenre, &CMetadata::getGenre, &MetadataTexts::genre},
    {"track", &CMetadata::setTrack, &CMetadata::getTrack, &MetadataTexts::track},
    {"lyric", &CMetadata::setLyric, &CMetadata::getLyric, &MetadataTexts::lyric},
    {"albumArtUrl", &CMetadata::setAlbumArtUrl, &CMetadata::getAlbumArtUrl,
     &MetadataTexts::albumArtUrl},
};

TEST(Metadata, StartsEmptyWithoutCover)
{
    CMetadata m;
    for (const auto& f : kFields)
        EXPECT_EQ((m.*f.get)(), "") << f.name;
    EXPECT_TRUE(m.isEmpty());
    EXPECT_FALSE(m.hasCover());
    EXPECT_EQ(m.getCoverSize(), 0);
    EXPECT_TRUE(m.getCover().empty());
}

// Starts from a new object for each field, so the empty strings found elsewhere prove that the
// setter wrote to its own field alone.
TEST(Metadata, EachSetterReplacesOnlyItsField)
{
    for (const auto& f : kFields) {
        CMetadata m;
        std::string value = std::string("value of ") + f.name;
        (m.*f.set)(value.c_str());
        (m.*f.set)(value.c_str()); // replaces, does not append
        EXPECT_EQ((m.*f.get)(), value) << f.name;
        MetadataTexts all = m.getTexts();
        for (const auto& other : kFields) {
            if (other.member == f.member)
                EXPECT_EQ(all.*other.member, value) << other.name;
            else
                EXPECT_EQ(all.*other.member, "") << f.name << " touched " << other.name;
        }
        // A null text empties the field instead of crashing.
        (m.*f.set)(nullptr);
        EXPECT_EQ((m.*f.get)(), "") << f.name;
    }
}

TEST(Metadata, GetterReturnsACopy)
{
    CMetadata m;
    m.setTitle("Song");
    std::string copy = m.getTitle();
    copy += " changed";
    EXPECT_EQ(m.getTitle(), "Song");
}

TEST(Metadata, EmptinessDependsOnTitleAndArtistOnly)
{
    struct Case {
        const char* title;
        const char* artist;
        bool empty;
    };
    const Case cases[] = {
        {"", "", true},
        {"Song", "", false},
        {"", "Band", false},
        {"Song", "Band", false},
    };
    for (const auto& c : cases) {
        // Other fields are filled in every case, so the first row shows that album, year and art
        // URL do not count.
        CMetadata m;
        m.setAlbum("Album");
        m.setAlbumArtUrl("http://host/cover.jpg");
        m.setYear("1999");
        m.setTitle(c.title);
        m.setArtist(c.artist);
        EXPECT_EQ(m.isEmpty(), c.empty) << "title='" << c.title << "' artist='" << c.artist << "'";
        EXPECT_EQ(m.getTexts().isEmpty(), c.empty);
    }
}

TEST(Metadata, CoverOfZeroOrNegativeLengthOrAbsentBytesKeepsThePreviousCover)
{
    CMetadata m;
    const uint8_t bytes[] = {1, 2, 3, 4};
    m.setCover(bytes, 4);
    ASSERT_TRUE(m.hasCover());
    EXPECT_EQ(m.getCover(), std::vector<uint8_t>({1, 2, 3, 4}));

    // None of the next three calls may touch the held cover: length 0, a negative length, null
    // bytes.
    const uint8_t other[] = {9};
    m.setCover(other, 0);
    m.setCover(other, -5);
    m.setCover(nullptr, 1);
    EXPECT_EQ(m.getCoverSize(), 4);
    EXPECT_EQ(m.getCover(), std::vector<uint8_t>({1, 2, 3, 4}));

    // A shorter cover replaces the old one whole; nothing of 2, 3, 4 stays behind the 9.
    m.setCover(other, 1);
    EXPECT_EQ(m.getCoverSize(), 1);
    EXPECT_EQ(m.getCover(), std::vector<uint8_t>({9}));
}

TEST(Metadata, ClearEmptiesTextsAndFreesCoverButKeepsItsSize)
{
    CMetadata m;
    for (const auto& f : kFields)
        (m.*f.set)("x");
    const uint8_t bytes[] = {7, 7, 7};
    m.setCover(bytes, 3);
    m.clear();
    for (const auto& f : kFields)
        EXPECT_EQ((m.*f.get)(), "") << f.name;
    EXPECT_TRUE(m.isEmpty());
    EXPECT_FALSE(m.hasCover());
    EXPECT_TRUE(m.getCover().empty());
    // The size outlives the bytes, so hasCover and not getCoverSize tells whether there is a
    // cover.
    EXPECT_EQ(m.getCoverSize(), 3);
}

TEST(Metadata, SetTextsReplacesAllAtOnceAndLeavesCover)
{
    CMetadata m;
    const uint8_t bytes[] = {5};
    m.setCover(bytes, 1);
    m.setLyric("old lyric");
    // The lyric stays unset here, so setTexts has to wipe the old one: it replaces the fields and
    // does not merge them. The cover is not part of MetadataTexts.
    MetadataTexts t;
    t.title = "T";
    t.artist = "A";
    t.albumArtUrl = "U";
    m.setTexts(t);
    EXPECT_EQ(m.getTitle(), "T");
    EXPECT_EQ(m.getArtist(), "A");
    EXPECT_EQ(m.getAlbumArtUrl(), "U");
    EXPECT_EQ(m.getLyric(), "");
    EXPECT_TRUE(m.hasCover());
}

// One thread keeps replacing texts and the cover (and clearing) while another
// reads copies. Each copy must be one of the values written, never a torn or
// freed string. Runs a fixed number of rounds; the thread sanitizer build
// checks that no access is unsynchronised.
TEST(Metadata, ConcurrentWriterAndReaderSeeWholeValues)
{
    CMetadata m;
    // Long texts, so they live on the heap and a race would touch freed memory.
    const std::string a(200, 'a');
    const std::string b(300, 'b');
    // The sizes differ from each other so that the reader can recognise a whole cover by its
    // length.
    const uint8_t coverA[64] = {1};
    const uint8_t coverB[128] = {2};
    constexpr int kRounds = 20000;

    std::atomic<bool> writerDone{false};
    std::thread writer([&] {
        for (int i = 0; i < kRounds; ++i) {
            const std::string& v = (i % 2 == 0) ? a : b;
            m.setTitle(v);
            m.setArtist(v.c_str());
            m.setAlbumArtUrl(v);
            if (i % 3 == 0)
                m.setCover(coverA, sizeof coverA);
            else
                m.setCover(coverB, sizeof coverB);
            // Clearing is why the reader has to accept empty texts and an empty cover.
            if (i % 7 == 0)
                m.clear();
            MetadataTexts t;
            t.title = v;
            t.artist = v;
            if (i % 11 == 0)
                m.setTexts(t);
        }
        writerDone = true;
    });

    int bad = 0;
    int reads = 0;
    auto accepted = [&](const std::string& s) { return s.empty() || s == a || s == b; };
    // Goes on until the writer is done and at least 1000 reads are made, so the reader does its
    // share even if the writer finishes first.
    while (!writerDone.load() || reads < 1000) {
        if (!accepted(m.getTitle()) || !accepted(m.getArtist()) || !accepted(m.getAlbumArtUrl()))
            ++bad;
        MetadataTexts t = m.getTexts();
        // Title and artist are judged one by one: the writer sets them in separate calls, so a
        // snapshot may rightly pair a title of a with an artist of b.
        if (!accepted(t.title) || !accepted(t.artist))
            ++bad;
        std::vector<uint8_t> cover = m.getCover();
        if (!cover.empty() && cover.size() != sizeof coverA && cover.size() != sizeof coverB)
            ++bad;
        (void)m.isEmpty();
        ++reads;
    }
    // The writer uses the locals of this test by reference, so it must end before they go out of
    // scope.
    writer.join();
    EXPECT_EQ(bad, 0);
}

} // namespace
