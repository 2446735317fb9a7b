// Speed of the front panel's media library on generated folders: listing
// 1,000 and 10,000 tagged files with an empty metadata cache (cold) and again
// from the cache (warm), adding 1,000 entries to the recent list, and saving
// and loading a 5,000-entry last playlist. Each figure is the best of
// SONVERA_BENCH_ITERATIONS runs (default 3); cold runs start from a fresh
// cache each time.
#include "AudioFixtures.h"
#include "BenchUtil.h"
#include "Common.h"
#include "MediaLibraryMgr.h"
#include "PlaylistXml.h"
#include "SqlConnection.h"

#include <QCoreApplication>

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

namespace {

// The variable is read as a number, and whatever does not give a positive one falls back to 3:
// "abc" and "0" both reach n = 0, "-2" reaches -2. The result is therefore at least 1, which
// best() relies on.
int iterations()
{
    const char* v = std::getenv("SONVERA_BENCH_ITERATIONS");
    int n = v ? std::atoi(v) : 3;
    return n > 0 ? n : 3;
}

// A folder of n tagged WAV files (about 0.1 s each), and n tagged FLAC copies
// in a second folder when flac is true.
void makeFolder(const std::string& dir, int n)
{
    ::mkdir(dir.c_str(), 0755);
    for (int i = 0; i < n; ++i) {
        char name[64];
        // Zero-padded to five digits, so file 7 is "00007 track.wav". The recent list and the
        // playlist in main() build their URLs with the same pattern and must change along with it.
        std::snprintf(name, sizeof name, "%05d track.wav", i);
        fixtures::writeWav(dir + "/" + name, fixtures::pcm(44100, 2, 16, 4410),
                           {{"INAM", bench::format("Title %d", i)}, {"IART", "Artist"},
                            {"IPRD", "Album"}});
    }
}

// Keeps the smallest result, as a slower run mostly shows other load on the machine. The start
// value is larger than any real time, so the first run replaces it; with runs at 0 it would be
// returned as it is.
double best(int runs, const std::function<double()>& once)
{
    double b = 1e300;
    for (int i = 0; i < runs; ++i) b = std::min(b, once());
    return b;
}

// Lists dir through a fresh manager over the board's databases; seconds.
double listOnce(const std::string& dir, size_t* count)
{
    // A warm pass goes on with the instance the pass before it used; a cold pass comes here after
    // dropCache() has released that instance. Opening the databases stays ahead of t0 and is not
    // part of the figure.
    CMediaLibraryMgr* mgr = CMediaLibraryMgr::getInstance();
    if (mgr->openDatabases() != 0) std::fprintf(stderr, "cannot open the databases\n");
    CMediaItemList list;
    double t0 = bench::wallSeconds();
    (void)mgr->listExt(dir.c_str(), &list);
    double t = bench::wallSeconds() - t0;
    *count = list.size();
    // Runs after t is taken, so the extra count() query does not lengthen the measured time.
    if (std::getenv("MEDIALIB_BENCH_DEBUG"))
        std::fprintf(stderr, "listed %zu, cache rows %d\n", list.size(), mgr->metadataCache()->count());
    return t;
}

// The order matters: the manager goes first, then the named connections to the cache, and only
// then the files, so that no open handle keeps the deleted database in use. The journal goes too,
// since SQLite could apply a leftover one to the new database of the same name. On the first cold
// run there is nothing to delete, and the failed remove() is ignored.
void dropCache(const std::string& board)
{
    CMediaLibraryMgr::release();
    DropMediaDbConnections(QString::fromStdString(board + "/root/zelk/MetadataCache.db"));
    for (const char* f : {"/root/zelk/MetadataCache.db", "/root/zelk/MetadataCache.db-journal"})
        std::remove((board + f).c_str());
}

void quietMessages(QtMsgType, const QMessageLogContext&, const QString&) {}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (!std::getenv("MEDIALIB_BENCH_DEBUG")) qInstallMessageHandler(quietMessages);
    bench::TempDir board("medialib-bench");
    // Set before the first getInstance(), replacing any inherited value. dropCache() deletes below
    // this same directory, so the two must agree. The directories after it are made parent first,
    // because mkdir() creates a single level.
    setenv("BOARD_ROOT", board.path().c_str(), 1);
    ::mkdir((board.path() + "/root").c_str(), 0755);
    ::mkdir((board.path() + "/root/zelk").c_str(), 0755);
    ::mkdir((board.path() + "/storage").c_str(), 0755);
    const int runs = iterations();
    std::fprintf(stderr, "generating folders...\n");
    const std::string small = board.path() + "/storage/small";
    const std::string large = board.path() + "/storage/large";
    makeFolder(small, 1000);
    makeFolder(large, 10000);

    for (const auto& [dir, n] : {std::pair<std::string, int>{small, 1000}, {large, 10000}}) {
        size_t count = 0;
        double cold = 0, warm = 0;
        {
            bench::QuietStdout quiet;
            // dropCache() runs inside every pass but outside the time listOnce() returns, so the
            // deletion is not counted.
            cold = best(runs, [&] {
                dropCache(board.path());
                return listOnce(dir, &count);
            });
            // Must follow the cold runs: the last of them leaves the cache filled for this folder.
            warm = best(runs, [&] { return listOnce(dir, &count); });
        }
        // Based on the best cold time: 10,000 files in 4 s give 2500 files/s, and 5 s is the
        // slowest that still meets the target.
        const double rate = n / cold;
        bench::addFigure({"listing", bench::format("%d files cold", n),
                          bench::format("%.0f files/s (%.3f s, %zu items)", rate, cold, count),
                          ">= 2000 files/s", rate >= 2000 ? "ok" : "MISSED"});
        bench::addFigure({"listing", bench::format("%d files warm", n), bench::format("%.3f s", warm),
                          n == 10000 ? "< 0.5 s" : "", n == 10000 ? (warm < 0.5 ? "ok" : "MISSED") : ""});
    }

    double recent = best(runs, [&] {
        CMediaLibraryMgr* mgr = CMediaLibraryMgr::getInstance();
        (void)mgr->openDatabases();
        // Emptied before the clock starts, so each run adds to a cleared list and the clearing is
        // not counted.
        mgr->recentList()->deleteAll();
        double t0 = bench::wallSeconds();
        for (int i = 0; i < 1000; ++i) {
            CMediaItemExt item;
            // Only 700 different URLs: entries 700 to 999 repeat the first 300, so the figure
            // covers adding a URL again as well as adding a new one.
            item.Url = bench::format("/storage/large/%05d track.wav", i % 700);
            item.Name = "Title";
            (void)mgr->addToRecent(&item);
        }
        return bench::wallSeconds() - t0;
    });
    // The same number serves twice: seconds for 1000 calls equal milliseconds per call, so 0.25 s
    // is also 0.25 ms each.
    bench::addFigure({"recent list", "1000 addToRecent", bench::format("%.3f s (%.2f ms each)", recent, recent),
                      "", ""});

    CMediaItemList playlist;
    for (int i = 0; i < 5000; ++i) {
        auto* item = new CMediaItemExt();
        item->Url = bench::format("/storage/large/%05d track.wav", i);
        // The & and < cannot stand raw in XML text, so every title makes the writer and the reader
        // deal with them.
        item->Name = bench::format("Title %d & <more>", i);
        item->Artist = "Artist";
        item->Album = "Album";
        item->getId();
        playlist.push_back(item);
    }
    const std::string xml = board.path() + "/root/zelk/LastPlaylist.xml";
    // Each run writes the same path, and the load runs below read what the last one left there.
    double save = best(runs, [&] {
        double t0 = bench::wallSeconds();
        if (savePlaylistXml(&playlist, xml.c_str()) != 0) std::fprintf(stderr, "save failed\n");
        return bench::wallSeconds() - t0;
    });
    size_t loadedCount = 0;
    double load = best(runs, [&] {
        CMediaItemList loaded;
        double t0 = bench::wallSeconds();
        if (loadPlaylistXml(&loaded, xml.c_str()) != 0) std::fprintf(stderr, "load failed\n");
        // Taken before the lambda returns, so destroying the loaded list is not counted.
        double t = bench::wallSeconds() - t0;
        loadedCount = loaded.size();
        return t;
    });
    bench::addFigure({"last playlist", "save 5000 entries", bench::format("%.3f s", save), "", ""});
    bench::addFigure({"last playlist", "load 5000 entries",
                      bench::format("%.3f s (%zu items)", load, loadedCount), "", ""});
    // The manager is released while the board directory still exists; board goes out of scope only
    // when main() returns.
    CMediaLibraryMgr::release();
    bench::printFigures("media library");
    return 0;
}
