// The favourite key: adds or removes favourites in the storage browser and
// on the now-playing screen; on an audio CD it copies the whole disc or one
// track into "/collect".
#include "MainWindow.h"

#include "CdRip.h"
#include "ConfirmDialogs.h"
#include "Loading.h"
#include "MediaDb.h"
#include "MessageForm.h"
#include "PlayForm.h"
#include "ProgramState.h"
#include "Translate.h"
#include "WindowStack.h"
#include "collectForm.h"
#include "mainForm.h"

#include "CommandRunner.h"

#include <QDebug>
#include <QFileInfo>

namespace {

bool boardFileExists(const char* path)
{
    return QFileInfo::exists(boardPath(QLatin1String(path)));
}

// Toggles the entry's favourite; the result of the add (0 added), 1 removed.
int toggleFavourite(ListData* entry)
{
    if (gMediaDb->isSongCollectExt(entry)) {
        gMediaDb->removecollectExt(entry);
        return 1;
    }
    return gMediaDb->addFileToCollectExt(entry);
}

} // namespace

void MainWindow::processListFormFavorite()
{
    qDebug("debug: MainWindow::processListFormFavorite()");
    WindowStack* stack = WindowStack::instance();
    const int index = browser->selectedIndex();
    if (index < 0 || index >= browser->names.size())
        return;
    const QString name = browser->names.at(index);

    if (currentPath == QLatin1String("/storage")) {
        if (name != audioCdName || !boardFileExists("/run/shm/hdd"))
            return;
        qDebug() << "rip whole cd request" << name;
        getLoading()->showOverlay();
        pumpEvents();
        (void)commandRunner().run(boardPath(QStringLiteral("/work/discCopy.sh")), {});
        stack->hideWindow(getLoading());
        return;
    }

    if (!audioCdName.isEmpty() && currentPath.contains(audioCdName)) {
        if (boardFileExists("/run/shm/cdbusy")) {
            stack->showWindow(busyForm);
            return;
        }
        if (!boardFileExists("/run/shm/hdd"))
            return;
        if (playFormParked && playingUrl.contains(audioCdName, Qt::CaseInsensitive)) {
            stack->showWindow(busyForm);
            return;
        }
        // The name is the title the disc's track file gave: it must stay one
        // file inside "/collect".
        const QString target = cdRipTargetName(name);
        if (target.isEmpty()) {
            qWarning() << "cd copy refused, the track name is no file name:" << name.toUtf8().toPercentEncoding(" ");
            return;
        }
        gMediaDb->collectCdTrack(name);
        const QStringList arguments = {QString::number(index + 1),
                                       boardPath(QStringLiteral("/collect/") + target)};
        (void)commandRunner().run(boardPath(QStringLiteral("/work/cdcopy.sh")), arguments);
        qDebug() << "cd copy:" << currentPath << name << arguments;
        return;
    }

    ListData entry;
    if (!browser->selectedEntry(&entry) || entry.isContainer != 0)
        return;
    const int result = toggleFavourite(&entry);
    if (result == 1)
        showToastMessage(translateText(QStringLiteral("已从收藏夹删除"), QStringLiteral("Remove music from favorites")),
                         currentScreen);
    else if (result != 0)
        showToastMessage(translateText(QStringLiteral("加入收藏夹失败"), QStringLiteral("Add music to favorites fails")),
                         currentScreen);
    else
        showToastMessage(translateText(QStringLiteral("加入收藏夹成功"), QStringLiteral("Add music to favorites")),
                         currentScreen);
}

void MainWindow::favouritePlayingEntry()
{
    PlayForm* play = getPlayForm();
    if (play->playSource == 1 || play->playSource == 3) {
        if ((!audioCdName.isEmpty() && playingUrl.contains(audioCdName)) ||
            playingUrl.contains(QLatin1String("/dev/sr0"))) {
            qDebug() << "current file:" << playingUrl;
            return;
        }
        if (ListData* entry = play->currentItem()) {
            ListData copy = *entry;
            (void)toggleFavourite(&copy);
            play->setNeedsRefresh(1);
        }
        return;
    }
    // Taken before a stop: stopping empties the playlist.
    ListData entry;
    const bool haveEntry = play->currentItem() != nullptr;
    if (haveEntry)
        entry = *play->currentItem();
    if (playingUrl.startsWith(QLatin1String("/collect"))) {
        // The favourite being removed is the one playing: leave it.
        note(QStringLiteral("PlayForm::stopPlayback"));
        play->stopPlayback();
        WindowStack::instance()->hideWindow(play);
        currentScreen = previousScreen;
        if (currentScreen != nullptr)
            currentScreen->show();
    }
    if (haveEntry) {
        (void)toggleFavourite(&entry);
        play->setNeedsRefresh(1);
        if (currentScreen == favouritesForm) {
            note(QStringLiteral("collectForm::reloadList"));
            favouritesForm->reloadList();
        }
    }
}
