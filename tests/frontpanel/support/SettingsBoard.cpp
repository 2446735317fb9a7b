/*
 * Gives a settings test its own board folder and resets the program's global settings, Wi-Fi and
 * label state around it. That state is shared by the whole process, so two boards must not be
 * alive at once. Label texts take a full round trip: they are written as a tab-separated file,
 * then read back by loadLabelTable().
 */
#include "SettingsBoard.h"

#include "DeviceSettings.h"
#include "ProgramState.h"
#include "Translate.h"
#include "WifiConfig.h"

namespace {

// Chinese, English, Japanese, Korean.
const char* const kRows[][4] = {
    {"开机播放", "Autoplay", "自動再生", "자동 재생"},
    {"背光亮度", "Backlight", "バックライト", "백라이트"},
    {"播放设置", "Play mode", "再生モード", "재생 모드"},
    {"自动关机时间", "Auto power off", "自動電源オフ", "자동 전원 끄기"},
    {"背光时间", "Backlight time", "消灯時間", "백라이트 시간"},
    {"语言", "Language", "言語", "언어"},
    {"网络设置", "Network", "ネットワーク", "네트워크"},
    {"数字输出自适应", "Auto transcode", "自動変換", "자동 변환"},
    {"外部时钟", "External clock", "外部クロック", "외부 클럭"},
    {"格式化硬盘", "Format disk", "フォーマット", "디스크 포맷"},
    {"检查更新", "Firmware Update", "ファーム更新", "펌웨어 업데이트"},
    {"清除数据库", "Reset database", "DB消去", "DB 초기화"},
    {"恢复出厂设置", "Reset to default", "初期化", "초기화"},
    {"关于本机", "System info", "本機について", "시스템 정보"},
    {"系统服务状态", "Service status", "サービス状態", "서비스 상태"},
    {"系统设置", "System Settings", "システム設定", "시스템 설정"},
    {"开", "On", "オン", "켜기"},
    {"关", "Off", "オフ", "끄기"},
    {"全部循环", "Loop all", "全曲リピート", "전체 반복"},
    {"随机播放", "Shuffle", "シャッフル", "셔플"},
    {"单曲循环", "Repeat one", "1曲リピート", "한 곡 반복"},
    {"顺序播放", "In order", "順番に再生", "순서 재생"},
    {"不关机", "Never", "しない", "안 함"},
    {"常亮", "Always on", "常時点灯", "항상 켜짐"},
};
// Zero-based like the positions in kRows, so a full table has 44 lines.
constexpr int kLanguageRow = 43;

void clearState()
{
    resetSettingsToDefaults();
    for (QStringList* list : {&wifiScanList, &savedSsids, &savedPasswords, &chineseLabels,
                              &englishLabels, &japaneseLabels, &koreanLabels})
        list->clear();
    currentSsid.clear();
    lastConnectSsid.clear();
    wifiPassword.clear();
    frontPanelLevel = 1;
}

} // namespace

SettingsBoard::SettingsBoard()
{
    // Set before clearState(), so the reset already runs against the scratch folder.
    env_ = std::make_unique<ScopedEnv>("BOARD_ROOT", dir_.path());
    dir_.mkdirs("root/zelk");
    clearState();
}

SettingsBoard::~SettingsBoard()
{
    // Runs before the members are destroyed, so BOARD_ROOT still names the scratch folder; env_
    // then goes before dir_.
    clearState();
}

std::string SettingsBoard::file(const std::string& boardPath) const
{
    // Drops the leading slash: "/root/labeltext" becomes "root/labeltext" under the scratch
    // folder. The path must be absolute and not empty, as substr(1) throws on an empty string.
    return dir_.file(boardPath.substr(1));
}

std::string SettingsBoard::write(const std::string& boardPath, const std::string& content) const
{
    return dir_.write(boardPath.substr(1), content);
}

void SettingsBoard::writeLabelTable(int rows)
{
    std::string text;
    const int count = sizeof(kRows) / sizeof(kRows[0]);
    for (int i = 0; i <= kLanguageRow; ++i) {
        // A negative count keeps everything; rows = 10 writes entries 0 to 9, and 0 writes an
        // empty file.
        if (rows >= 0 && i >= rows)
            break;
        if (i < count) {
            text += std::string(kRows[i][0]) + "\t" + kRows[i][1] + "\t" + kRows[i][2] + "\t" +
                    kRows[i][3] + "\n";
        } else if (i == kLanguageRow) {
            text += "中文\tEnglish\t日本語\t한국어\n";
        } else {
            // kRows fills entries 0 to 23; numbered fillers such as "entry 24" take 24 to 42, so
            // that the language names land on line index 43.
            const std::string n = std::to_string(i);
            text += "条目" + n + "\tentry " + n + "\t項目" + n + "\t항목" + n + "\n";
        }
    }
    write("/root/labeltext", text);
    // Empties the lists so that no label of an earlier, longer table can remain after loading a
    // shorter one.
    for (QStringList* list : {&chineseLabels, &englishLabels, &japaneseLabels, &koreanLabels})
        list->clear();
    loadLabelTable();
}
