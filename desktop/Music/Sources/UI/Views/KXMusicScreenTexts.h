#pragma once
// The texts of the music screens in the chosen language: the English texts a
// view description carries are message ids, translated once the views are
// made, and formats with one "%@" are filled without printf (translated
// formats never reach it). Main thread only (the views).

#include <string>

struct KXViewTree;

class KXMusicScreenTexts {
public:
    // Translates the title of every button and the text of every field the
    // user cannot edit among TREE's views with an id; empty texts stay empty.
    static void localizeTexts(const KXViewTree& tree);
    // FORMAT with its first "%@" replaced by VALUE (FORMAT itself without one).
    static std::string withValue(std::string format, const std::string& value);
};
