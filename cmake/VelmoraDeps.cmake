# Every outside library the project links, found once for all areas.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(Protobuf REQUIRED)
find_package(OpenSSL 3 REQUIRED)
find_package(CURL REQUIRED)
find_package(Boost 1.74 REQUIRED COMPONENTS thread date_time system filesystem)
find_package(GTest REQUIRED)
find_package(benchmark REQUIRED)

pkg_check_modules(GLIB REQUIRED IMPORTED_TARGET glib-2.0 gobject-2.0 gio-2.0 gio-unix-2.0)
pkg_check_modules(PUGIXML REQUIRED IMPORTED_TARGET pugixml)
pkg_check_modules(JSONCPP REQUIRED IMPORTED_TARGET jsoncpp)
# Names in a person's order (collation); the music library's XML read as a stream.
pkg_check_modules(ICU REQUIRED IMPORTED_TARGET icu-uc icu-i18n)
pkg_check_modules(LIBXML2 REQUIRED IMPORTED_TARGET libxml-2.0)
pkg_check_modules(GTK3 IMPORTED_TARGET gtk+-3.0)
# The X display under GTK: a pop-over window's input focus.
pkg_check_modules(X11 IMPORTED_TARGET x11)
# cairo alone: the headless drawing view and the music cells that draw.
pkg_check_modules(CAIRO IMPORTED_TARGET GLOBAL cairo)
pkg_check_modules(WEBKIT IMPORTED_TARGET webkit2gtk-4.1)
pkg_check_modules(FFMPEG IMPORTED_TARGET libavformat libavcodec libswresample libavutil)
pkg_check_modules(EBUR128 IMPORTED_TARGET libebur128)
pkg_check_modules(SBC IMPORTED_TARGET sbc)
# The tests' real mouse: the X server's test extension.
pkg_check_modules(XTST REQUIRED IMPORTED_TARGET xtst x11)
# The tests' screen reader: the accessibility bus's client library (AT-SPI).
pkg_check_modules(ATSPI REQUIRED IMPORTED_TARGET GLOBAL atspi-2)
