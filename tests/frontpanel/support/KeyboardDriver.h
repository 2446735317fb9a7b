// Types text on the Wi-Fi password keyboard the way a person does: moving
// the highlight with the arrow operations (shortest way, found over the
// keyboard's own moves) and pressing OK, changing pages with the page keys.
#pragma once

#include <QString>

class WIFIKeyboard;

#include <QList>

// Each function may also note the remote's key codes of what it does
// (128 up, 129 down, 130 left, 131 right, 10 OK) in `codes`.
// Moves the highlight to the key; false when no way of moves reaches it.
bool moveHighlightTo(WIFIKeyboard& keyboard, int key, QList<int>* codes = nullptr);
// Moves to the key and presses it.
bool pressKeyAt(WIFIKeyboard& keyboard, int key, QList<int>* codes = nullptr);
// Types every character of the text; false when one is on no page.
bool typeOnKeyboard(WIFIKeyboard& keyboard, const QString& text, QList<int>* codes = nullptr);
