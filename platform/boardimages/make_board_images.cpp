// Draws the board's plain picture set into <board root>/root/image/ and
// lays the label table beside it as <board root>/root/labeltext: simple
// shapes and words, made here, so the simulated board shows something in
// every place a picture belongs.
//
//   make_board_images BOARD_ROOT [LABEL_TABLE]
#include "QtLeakSuppressions.h"

#include <QColor>
#include <QDir>
#include <QFile>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QString>

#include <cstdio>
#include <cstdlib>

// LeakSanitizer looks this function up by its exact name at run time, so it needs C linkage and
// must keep the name. Without the sanitizer nothing calls it.
extern "C" const char* __lsan_default_suppressions()
{
    return kQtLeakSuppressions;
}

namespace {

// The kind fixes both the size, in sizeOf, and the way of drawing, in draw; a new kind needs a
// case in both.
enum class Kind { Screen, Popup, Icon, ListIcon, Battery, Wide, Clear };

struct Picture {
    // File name with its extension; a ".jpg" ending selects JPEG in main. Case counts: "dir.png"
    // and "dir.PNG" are separate entries because the program asks for both spellings.
    const char* name;
    Kind kind;
    // UTF-8; empty for a picture without words.
    const char* text; // caption drawn on it
    QRgb colour;
};

// Every picture the program names, with a plain look of its own.
const Picture kPictures[] = {
    {"1.png", Kind::Popup, "", 0xff203040},
    {"14.png", Kind::Screen, "\u266b", 0xff1d3a5f},
    {"15.png", Kind::Screen, "\u2665", 0xff5f1d3a},
    {"16.png", Kind::Screen, "\u25b6", 0xff1d5f3a},
    {"40.png", Kind::Screen, "\u2699", 0xff4a4a4a},
    {"18.png", Kind::Screen, "", 0xff202020},
    {"20.png", Kind::Popup, "\u2600", 0xff303030},
    {"21.png", Kind::Popup, "", 0xff303030},
    {"22.png", Kind::Popup, "", 0xff303030},
    {"33.png", Kind::Popup, "UPnP \u21bb", 0xff1d3a5f},
    {"34.jpg", Kind::Screen, "", 0xff181818},
    {"bj.png", Kind::Screen, "", 0xff181818},
    {"41.png", Kind::Screen, "", 0xff181818},
    {"BT-c.png", Kind::Popup, "BT", 0xff1d3a8f},
    {"BT-e.png", Kind::Popup, "BT -", 0xff3a3a3a},
    {"DLNA-1.PNG", Kind::Popup, "DLNA", 0xff3a1d6f},
    {"about.png", Kind::Screen, "", 0xff101830},
    {"arrow.png", Kind::ListIcon, ">", 0xff808080},
    {"audiocdicon.png", Kind::Icon, "CD", 0xffd0a030},
    {"black.png", Kind::Screen, "", 0xff000000},
    {"busy.png", Kind::Popup, "BUSY", 0xff8f3a1d},
    {"cdicon.png", Kind::Icon, "\u25c9", 0xffd06030},
    {"coax_1-1.PNG", Kind::Popup, "COAX 1", 0xff1d5f5f},
    {"coax_1-2.PNG", Kind::Popup, "COAX 1", 0xff1d4f4f},
    {"coax_1.PNG", Kind::Popup, "COAX 1", 0xff1d6f6f},
    {"coax_2-1.PNG", Kind::Popup, "COAX 2", 0xff1d5f5f},
    {"coax_2-2.PNG", Kind::Popup, "COAX 2", 0xff1d4f4f},
    {"coax_2.PNG", Kind::Popup, "COAX 2", 0xff1d6f6f},
    {"optical_1-1.PNG", Kind::Popup, "OPTICAL", 0xff5f1d5f},
    {"optical_1-2.PNG", Kind::Popup, "OPTICAL", 0xff4f1d4f},
    {"optical_1.PNG", Kind::Popup, "OPTICAL", 0xff6f1d6f},
    // Backgrounds of an empty list: favourites in Chinese, any list in the
    // other languages, the storage browser in Chinese.
    {"colempty.png", Kind::Screen, "\u6ca1\u6709\u6536\u85cf", 0xff000000},
    {"collected.png", Kind::ListIcon, "\u2665", 0xffd04060},
    {"collectlabel.png", Kind::ListIcon, "\u2665", 0xffd04060},
    {"recentlabel.png", Kind::ListIcon, "\u25b6", 0xff40a060},
    {"datacdicon.png", Kind::Icon, "DC", 0xff30a0d0},
    {"dir.PNG", Kind::ListIcon, "\u25a0", 0xffd0b040},
    {"dir.png", Kind::ListIcon, "\u25a0", 0xffd0b040},
    {"file.PNG", Kind::ListIcon, "\u266a", 0xff60a0e0},
    {"file.png", Kind::ListIcon, "\u266a", 0xff60a0e0},
    {"empty.png", Kind::Screen, "Empty list", 0xff000000},
    {"listempty.png", Kind::Screen, "\u6ca1\u6709\u5185\u5bb9", 0xff000000},
    {"height.png", Kind::ListIcon, "", 0xff505050},
    {"long.png", Kind::Wide, "", 0xff505050},
    {"normal.png", Kind::ListIcon, "", 0xff404040},
    {"help1.png", Kind::Popup, "HELP 1", 0xff2a2a5a},
    {"help2.png", Kind::Popup, "HELP 2", 0xff2a2a5a},
    {"help3.png", Kind::Popup, "HELP 3", 0xff2a2a5a},
    {"help4.png", Kind::Popup, "HELP 4", 0xff2a2a5a},
    {"help5.png", Kind::Popup, "HELP 5", 0xff2a2a5a},
    {"keyboard1.png", Kind::Screen, "", 0xff202830},
    {"keyboard2.png", Kind::Screen, "", 0xff202830},
    {"keyboard3.png", Kind::Screen, "", 0xff202830},
    {"keyboard4.png", Kind::Screen, "", 0xff202830},
    {"lan.png", Kind::Icon, "LAN", 0xff40c040},
    {"wifiicon.png", Kind::Icon, "Wi", 0xff40c0c0},
    {"sambaicon.png", Kind::Icon, "NET", 0xff8080ff},
    {"loading.png", Kind::Icon, "\u21bb", 0xffc0c040},
    {"usbs.png", Kind::Icon, "USB", 0xffc0c0c0},
    {"sd.png", Kind::Icon, "SD", 0xffe0e0e0},
    {"mute.png", Kind::Icon, "\u2715", 0xffe04040},
    {"use_external_clock.png", Kind::Icon, "EXT", 0xff40e040},
    {"no_external_clock.png", Kind::Icon, "EXT", 0xffe04040},
    {"loopall.png", Kind::ListIcon, "\u21bb", 0xffc0c0c0},
    {"loopone.png", Kind::ListIcon, "1", 0xffc0c0c0},
    {"looprandom.png", Kind::ListIcon, "\u2248", 0xffc0c0c0},
    {"sequence.png", Kind::ListIcon, "\u2192", 0xffc0c0c0},
    {"pause.png", Kind::ListIcon, "\u2016", 0xffffffff},
    {"play.png", Kind::ListIcon, "\u25b6", 0xffffffff},
    {"playbackground.png", Kind::Wide, "", 0xff202020},
    {"playslider.png", Kind::Wide, "", 0xff3080e0},
    {"point.png", Kind::ListIcon, "\u25cf", 0xffffffff},
    {"selected.png", Kind::ListIcon, "\u2713", 0xff40e040},
    {"settings.png", Kind::ListIcon, "\u2699", 0xff607080},
    {"trans.png", Kind::Clear, "", 0x00000000},
    {"update.jpg", Kind::Popup, "", 0xff1d3a5f},  // the prompt draws its own words
    {"updatecancle.png", Kind::Popup, "CANCEL", 0xff5f1d1d},
    {"updateok.png", Kind::Popup, "OK", 0xff1d5f1d},
    {"voice.png", Kind::Popup, "", 0xff202020},
    {"voiceicon.png", Kind::ListIcon, "\u266a", 0xffffffff},
};

// Screen matches the 800 by 480 panel, so a background covers it without scaling. The final return
// serves a value outside the enum.
QSize sizeOf(Kind kind)
{
    switch (kind) {
    case Kind::Screen: return {800, 480};
    case Kind::Popup: return {320, 240};
    case Kind::Icon: return {32, 32};
    case Kind::ListIcon: return {50, 50};
    case Kind::Battery: return {46, 25};
    case Kind::Wide: return {800, 120};
    case Kind::Clear: return {800, 480};
    }
    return {32, 32};
}

// Draws one table entry: backgrounds get a vertical gradient with an optional caption, icons a
// rounded box with a symbol. It touches no file; main saves the result.
QImage draw(const Picture& picture)
{
    const QSize size = sizeOf(picture.kind);
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, so it is filled before anything is drawn. For Clear
    // this fill is already the whole picture.
    image.fill(Qt::transparent);
    if (picture.kind == Kind::Clear)
        return image;
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor colour = QColor::fromRgba(picture.colour);
    const QString text = QString::fromUtf8(picture.text);
    QFont font(QStringLiteral("WenQuanYi Zen Hei"));
    font.setBold(true);
    switch (picture.kind) {
    case Kind::Screen:
    case Kind::Popup:
    case Kind::Wide: {
        QLinearGradient gradient(0, 0, 0, size.height());
        // The top is 30 percent brighter than the table colour and the bottom half as bright. Both
        // scale the brightness, so pure black stays black and "black.png" comes out even.
        gradient.setColorAt(0, colour.lighter(130));
        gradient.setColorAt(1, colour.darker(200));
        painter.fillRect(image.rect(), gradient);
        if (picture.kind == Kind::Popup) {
            painter.setPen(QPen(colour.lighter(180), 3));
            painter.drawRoundedRect(QRectF(2, 2, size.width() - 4, size.height() - 4), 12, 12);
        }
        // The length counts UTF-16 units. On a screen the single note of "14.png" is set at 160
        // pixels and "Empty list", with 10 units, at 64; a popup uses 56 whatever its length.
        if (!text.isEmpty()) {
            // A symbol fills the screen; words are set smaller to fit.
            font.setPixelSize(picture.kind != Kind::Screen ? 56 : text.size() > 2 ? 64 : 160);
            painter.setFont(font);
            painter.setPen(QColor(255, 255, 255, 200));
            QRect area = image.rect();
            // The home screen's caption label starts at y 340. Ending the area at 320 centres the
            // symbol near y 160 and keeps it clear of the caption.
            if (picture.kind == Kind::Screen)
                area.setBottom(320); // the caption sits below
            painter.drawText(area, Qt::AlignCenter, text);
        }
        break;
    }
    case Kind::Icon:
    case Kind::ListIcon: {
        // One twelfth of the width on each side: about 2.7 pixels for a 32-pixel icon and 4.2 for
        // a 50-pixel one, which leaves room for the border.
        const qreal inset = size.width() / 12.0;
        const QRectF box(inset, inset, size.width() - 2 * inset, size.height() - 2 * inset);
        // Opaque black as the colour means no box, just the text.
        if (picture.colour != 0xff000000) {
            painter.setPen(QPen(colour, 2));
            // The fill has a third of the colour's brightness, so the text, drawn brighter than
            // the colour, stands out from it.
            painter.setBrush(colour.darker(300));
            painter.drawRoundedRect(box, 5, 5);
        }
        // Three or more characters get a third of the height, shorter texts half: "USB" on a
        // 32-pixel icon is set at 10 pixels, "CD" at 16.
        font.setPixelSize(text.size() > 2 ? size.height() / 3 : size.height() / 2);
        painter.setFont(font);
        painter.setPen(colour.lighter(140));
        painter.drawText(box, Qt::AlignCenter, text);
        break;
    }
    // Neither is drawn here: battery() makes the charge pictures and Clear has already returned.
    // They are listed so that the switch names each kind.
    case Kind::Battery:
    case Kind::Clear:
        break;
    }
    return image;
}

// Draws a battery outline with its pole on the right and a bar for the level, which is expected to
// be 1 to 10; a higher level would run past the outline.
QImage battery(int level)
{
    QImage image(sizeOf(Kind::Battery), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setPen(QPen(Qt::white, 2));
    painter.drawRect(2, 3, 37, 19);
    painter.fillRect(40, 9, 4, 7, Qt::white);
    // Levels 1 and 2 are red, from 3 on green.
    const QColor fill = level <= 2 ? QColor(220, 60, 60) : QColor(80, 200, 80);
    // Multiplying before the integer division keeps the steps: level 1 gives 32 / 10 = 3 pixels,
    // level 5 gives 16, level 10 the full 32. Dividing the level first would give 0 for all levels
    // below 10.
    painter.fillRect(5, 6, 32 * level / 10, 14, fill);
    return image;
}

} // namespace

// Returns 2 for a missing argument, 1 when a folder or file cannot be written, and 0 on success.
// It stops at the first failure and leaves what was written before in place.
int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: make_board_images BOARD_ROOT [LABEL_TABLE]\n");
        return 2;
    }
    // Must precede QGuiApplication, which picks its platform when constructed. Offscreen lets the
    // tool run without a display; a platform already set in the environment is kept.
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // Drawing text on a QImage needs Qt's font system, which exists only with a QGuiApplication.
    QGuiApplication app(argc, argv);
    const QString root = QString::fromLocal8Bit(argv[1]);
    const QString folder = root + QStringLiteral("/root/image");
    // Creates the missing parents too and succeeds when the folder already exists. It also makes
    // the "/root" folder that the label table goes into.
    if (!QDir().mkpath(folder)) {
        std::fprintf(stderr, "make_board_images: cannot make %s\n", qPrintable(folder));
        return 1;
    }
    int written = 0;
    for (const Picture& picture : kPictures) {
        const QString path = folder + QLatin1Char('/') + QLatin1String(picture.name);
        const bool jpeg = path.endsWith(QLatin1String(".jpg"));
        QImage image = draw(picture);
        // JPEG has no alpha channel, so the picture is turned into an opaque format first. The two
        // ".jpg" entries are a screen and a popup, whose gradient covers the whole area, so
        // nothing transparent is lost.
        if (jpeg)
            image = image.convertToFormat(QImage::Format_RGB32);
        // The format is given explicitly, so the spelling of the extension, ".png" or ".PNG",
        // plays no part.
        if (!image.save(path, jpeg ? "JPG" : "PNG")) {
            std::fprintf(stderr, "make_board_images: cannot write %s\n", qPrintable(path));
            return 1;
        }
        ++written;
    }
    // Writes "batt1.png" to "batt10.png", which are not in kPictures but count towards the total.
    for (int level = 1; level <= 10; ++level) {
        const QString path = folder + QStringLiteral("/batt%1.png").arg(level);
        if (!battery(level).save(path, "PNG")) {
            std::fprintf(stderr, "make_board_images: cannot write %s\n", qPrintable(path));
            return 1;
        }
        ++written;
    }
    if (argc > 2) {
        const QString table = root + QStringLiteral("/root/labeltext");
        // QFile::copy refuses to overwrite, so a table from an earlier run must go first. The
        // result is ignored, since on a first run there is nothing to remove.
        QFile::remove(table);
        if (!QFile::copy(QString::fromLocal8Bit(argv[2]), table)) {
            std::fprintf(stderr, "make_board_images: cannot copy the label table\n");
            return 1;
        }
    }
    std::printf("make_board_images: %d pictures in %s\n", written, qPrintable(folder));
    return 0;
}
