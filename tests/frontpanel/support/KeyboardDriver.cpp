#include "KeyboardDriver.h"

#include "WIFIKeyboard.h"

#include <QList>
#include <QQueue>
#include <QVector>

namespace {

// Moves 0..3: left, right, up, down.
void applyMove(WIFIKeyboard& keyboard, int move)
{
    switch (move) {
    case 0: keyboard.keyLeft(); break;
    case 1: keyboard.keyRight(); break;
    case 2: keyboard.keyUp(); break;
    default: keyboard.keyDown(); break;
    }
}

int moveCode(int move)
{
    static const int codes[4] = {130, 131, 128, 129};
    return codes[move & 3];
}
constexpr int kOkCode = 10;

// The key each move leads to from each key.
QVector<QVector<int>> moveTable(WIFIKeyboard& keyboard)
{
    const int saved = keyboard.highlightedKey;
    QVector<QVector<int>> table(36, QVector<int>(4));
    for (int key = 0; key < 36; ++key) {
        for (int m = 0; m < 4; ++m) {
            keyboard.highlightedKey = key;
            applyMove(keyboard, m);
            table[key][m] = keyboard.highlightedKey;
        }
    }
    keyboard.highlightedKey = saved;
    return table;
}

} // namespace

bool moveHighlightTo(WIFIKeyboard& keyboard, int key, QList<int>* codes)
{
    const QVector<QVector<int>> table = moveTable(keyboard);
    QVector<int> from(36, -1);
    QVector<int> how(36, -1);
    QQueue<int> queue;
    const int start = keyboard.highlightedKey;
    from[start] = start;
    queue.enqueue(start);
    while (!queue.isEmpty() && from[key] < 0) {
        const int k = queue.dequeue();
        for (int m = 0; m < 4; ++m) {
            const int next = table[k][m];
            if (from[next] < 0) {
                from[next] = k;
                how[next] = m;
                queue.enqueue(next);
            }
        }
    }
    if (from[key] < 0)
        return false;
    QList<int> path;
    for (int k = key; k != start; k = from[k])
        path.prepend(how[k]);
    for (int m : path) {
        applyMove(keyboard, m);
        if (codes != nullptr)
            codes->append(moveCode(m));
    }
    return keyboard.highlightedKey == key;
}

bool pressKeyAt(WIFIKeyboard& keyboard, int key, QList<int>* codes)
{
    if (!moveHighlightTo(keyboard, key, codes))
        return false;
    keyboard.pressKey();
    if (codes != nullptr)
        codes->append(kOkCode);
    return true;
}

bool typeOnKeyboard(WIFIKeyboard& keyboard, const QString& text, QList<int>* codes)
{
    for (const QChar c : text) {
        int page = -1;
        int key = -1;
        for (int p = 0; p < 4 && key < 0; ++p) {
            for (int k = 0; k < 36; ++k) {
                if (keyboard.keyText(p, k) == QString(c)) {
                    page = p;
                    key = k;
                    break;
                }
            }
        }
        if (key < 0)
            return false;
        // Key 24 switches letters and symbols, key 0 the page within them.
        for (int tries = 0; keyboard.currentPage() != page && tries < 4; ++tries) {
            const bool letters = keyboard.currentPage() < 2;
            const bool wantLetters = page < 2;
            if (!pressKeyAt(keyboard, letters == wantLetters ? 0 : 24, codes))
                return false;
        }
        if (keyboard.currentPage() != page || !pressKeyAt(keyboard, key, codes))
            return false;
    }
    return true;
}
