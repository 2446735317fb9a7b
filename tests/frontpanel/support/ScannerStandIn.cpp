#include "ScannerStandIn.h"

#include <fstream>
#include <sstream>
#include <sys/stat.h>

namespace {
void copyExecutable(const std::string& from, const std::string& to)
{
    std::ifstream in(from, std::ios::binary);
    std::ofstream out(to, std::ios::binary | std::ios::trunc);
    out << in.rdbuf();
    // Closing flushes the copy before it is made executable; a file created by ofstream has no
    // execute bit.
    out.close();
    ::chmod(to.c_str(), 0755);
}
}  // namespace

void installScannerStandIns(const std::string& boardRoot)
{
    const std::string src = std::string(SONVERA_SOURCE_DIR) + "/platform/scanner/";
    ::mkdir((boardRoot + "/root").c_str(), 0755);
    copyExecutable(src + "chkMnt.sh", boardRoot + "/root/chkMnt.sh");
    copyExecutable(src + "scandisk", boardRoot + "/root/scandisk");
    copyExecutable(src + "record.sh", boardRoot + "/root/scanner-record.sh");
}

std::vector<ScannerCall> readScannerCalls(const std::string& boardRoot)
{
    std::ifstream in(boardRoot + "/var/scanner/calls.log");
    std::vector<ScannerCall> calls;
    std::string line;
    while (std::getline(in, line)) {
        if (line.compare(0, 5, "call ") == 0) {
            std::istringstream words(line.substr(5));
            ScannerCall call;
            words >> call.name;
            // Example: "call scandisk" then "arg:/mnt/a b" gives one call with the single argument
            // "/mnt/a b", spaces kept.
            calls.push_back(call);
        } else if (line.compare(0, 4, "arg:") == 0 && !calls.empty()) {
            calls.back().args.push_back(line.substr(4));
        }
    }
    return calls;
}
