#pragma once
// Layout helpers of the music pages whose views have fixed frames. Main
// thread only.

class KXTextField;

class KXMusicPageLayout {
public:
    // FIELD made as wide as its text (at most WIDTH) and centred across WIDTH
    // of its superview, at the same top and height.
    static void centreHorizontally(KXTextField& field, int width);
};
