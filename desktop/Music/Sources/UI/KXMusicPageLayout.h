#pragma once
// Layout helpers of the music pages whose views have fixed frames. Main
// thread only.

#include <string>

#include "desktop/Utils/Views/KXViewDescription.h"

class KXTextField;

class KXMusicPageLayout {
public:
    // FIELD made as wide as its text (at most WIDTH) and centred across WIDTH
    // of its superview, at the same top and height.
    static void centreHorizontally(KXTextField& field, int width);
    // The views of a description built into the program. It always reads: a
    // failure is a broken build, logged under TAG as WHAT's and ending the
    // program.
    static KXViewTree builtInTree(const std::string& xml, const char* tag, const char* what);
};
