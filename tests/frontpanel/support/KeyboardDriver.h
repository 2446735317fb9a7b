// Types text on the Wi-Fi password keyboard the way a person does: moving
// the highlight with the arrow operations (shortest way, found over the
// keyboard's own moves) and pressing OK, changing pages with the page keys.
#pragma once

#include <QString>

class WIFIKeyboard;

// Moves the highlight to the key; false when no way of moves reaches it.
bool moveHighlightTo(WIFIKeyboard& keyboard, int key);
// Moves to the key and presses it.
bool pressKeyAt(WIFIKeyboard& keyboard, int key);
// Types every character of the text; false when one is on no page.
bool typeOnKeyboard(WIFIKeyboard& keyboard, const QString& text);
