// The recording stand-ins of the storage scanner's outside programs
// (platform/scanner) installed under a board root, and their records.
#pragma once

#include <string>
#include <vector>

struct ScannerCall {
    std::string name;               // "chkMnt.sh" or "scandisk"
    std::vector<std::string> args;  // as the program received them
};

// Copies chkMnt.sh, scandisk and their shared part into boardRoot/root/.
void installScannerStandIns(const std::string& boardRoot);
// The calls recorded under boardRoot, in order.
std::vector<ScannerCall> readScannerCalls(const std::string& boardRoot);
