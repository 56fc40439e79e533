#pragma once
// The one way a screen's views are described: a small XML text (a bundle
// resource) read into a tree of views. Every later screen uses it.
//
//   <view class="KXColoredView" id="root" frame="0 0 640 400" __backgroundClr="#f2f2f2">
//     <view class="KXButton" cell="KXRoundedButtonCell" id="go" frame="20 20 120 32"
//           title="Connect" __proximaStyle="Semibold" __proximaSize="14" __titleClr="#ffffff"/>
//   </view>
//
// - "class" names one of the shared views: KXView, KXColoredView,
//   KXOverlayView, KXGradientView, KXVerticalSeparatorView, KXTextField,
//   KXTextFieldWithLink, KXButton. "cell" names a button cell (KXButtonCell,
//   KXProximaButtonCell, KXRoundedButtonCell) or a text cell (KXTextFieldCell,
//   KXProximaTextFieldCell, NSTextFieldCellVerticallyCentered); without it
//   the plain cell is used.
// - "frame" is "x y width height" in the parent, origin at the top left.
// - Attributes that begin with two underscores go to the view's
//   setAttribute() (and so to its cell), in the order written; the others
//   are: id, hidden, title, alternateTitle, state, enabled, bordered, image
//   (buttons), text, textColor, link, wraps, autoHeight, editable, leftPadding,
//   rightPadding (text fields). An image path is taken relative to the resource folder given.
// - Child elements are subviews, drawn in the order written; only the KXView
//   family holds them.
//
// Guarantees: main thread with a back end installed. The text is outside
// input: at most 1 MiB, 2000 views, 32 levels; an unknown class, cell or
// attribute, a value that does not read, a repeated id or malformed XML gives
// an error (domain kKXViewDescriptionErrorDomain), never an exception or a
// half-built tree.

#include <map>
#include <memory>
#include <string>

#include "desktop/Utils/Views/KXBaseView.h"
#include "platform/base/Expected.h"

inline constexpr const char* kKXViewDescriptionErrorDomain = "KXViewDescription";

struct KXViewTree {
    std::shared_ptr<KXBaseView> root;
    std::map<std::string, std::shared_ptr<KXBaseView>> views;  // by id

    // The view with ID if it is a T, else null.
    template <class T>
    std::shared_ptr<T> viewWithId(const std::string& id) const {
        const auto it = views.find(id);
        return it == views.end() ? nullptr : std::dynamic_pointer_cast<T>(it->second);
    }
};

class KXViewDescription {
public:
    enum ErrorCode { Malformed = 1, TooLarge = 2, UnknownClass = 3, BadAttribute = 4, Unreadable = 5 };

    static platform::Expected<KXViewTree> load(const std::string& xml, const std::string& resourceFolder);
    static platform::Expected<KXViewTree> loadFile(const std::string& path);
};
