// The interface texts in four languages: the label table "/root/labeltext"
// and the translation of a Chinese text to the interface language.
#pragma once

#include <QString>

// Loads the table into chineseLabels, englishLabels, japaneseLabels and
// koreanLabels (appending); the number of rows read, -1 when the file
// cannot be read (the lists are then left as they are).
int loadLabelTable();
// The text for settingLanguage: found by its Chinese text in the table; the
// English text when the Chinese one is not in the table or the language's
// column lacks it.
QString translateText(const QString& chinese, const QString& english);
