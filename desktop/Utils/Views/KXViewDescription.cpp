/*
 * Builds a tree of views from an XML description. loadFile() reads the text and takes the file's
 * folder as the resource folder; load() parses the text and lets a Builder walk the elements depth
 * first, making each view, applying its attributes and then adding its children. The first error
 * ends the whole load, so a caller gets a complete tree with its map of ids, or an error and no
 * views. Size, count and depth limits bound the work a description can cause.
 */
#include "desktop/Utils/Views/KXViewDescription.h"

#include <pugixml.hpp>

#include <cstring>
#include <fstream>
#include <sstream>

#include "desktop/Utils/Controls/KXButton.h"
#include "desktop/Utils/KXColorUtils.h"
#include "desktop/Utils/Controls/KXButtonCell.h"
#include "desktop/Utils/Controls/KXProximaTextFieldCell.h"
#include "desktop/Utils/Controls/KXRoundedButtonCell.h"
#include "desktop/Utils/Controls/NSTextFieldCellVerticallyCentered.h"
#include "desktop/Utils/Views/KXGradientView.h"
#include "desktop/Utils/Views/KXOverlayView.h"
#include "desktop/Utils/Views/KXTextFieldWithLink.h"
#include "desktop/Utils/Views/KXVerticalSeparatorView.h"

namespace {

// In bytes: 1 << 20 is 1,048,576, the 1 MiB named in the error message.
constexpr size_t kMaxText = 1 << 20;
constexpr size_t kMaxViews = 2000;
// Bounds the recursion of Builder::build() and so its use of the stack.
constexpr int kMaxDepth = 32;

platform::Error failure(KXViewDescription::ErrorCode code, std::string message) {
    return {kKXViewDescriptionErrorDomain, code, std::move(message)};
}

// An empty name means the plain cell. An unknown name gives null, which build() reports as
// UnknownClass; a new cell class must be added here before descriptions can name it.
std::unique_ptr<KXBaseButtonCell> makeButtonCell(const std::string& name) {
    if (name.empty()) return std::make_unique<KXBaseButtonCell>();
    if (name == "KXButtonCell") return std::make_unique<KXButtonCell>();
    if (name == "KXProximaButtonCell") return std::make_unique<KXProximaButtonCell>();
    if (name == "KXRoundedButtonCell") return std::make_unique<KXRoundedButtonCell>();
    return nullptr;
}

std::unique_ptr<KXBaseTextFieldCell> makeTextCell(const std::string& name) {
    if (name.empty()) return std::make_unique<KXBaseTextFieldCell>();
    if (name == "KXTextFieldCell") return std::make_unique<KXTextFieldCell>();
    if (name == "KXProximaTextFieldCell") return std::make_unique<KXProximaTextFieldCell>();
    if (name == "NSTextFieldCellVerticallyCentered") return std::make_unique<NSTextFieldCellVerticallyCentered>();
    return nullptr;
}

std::shared_ptr<KXBaseView> makeView(const std::string& name, const std::string& cell) {
    if (name == "KXButton") {
        auto made = makeButtonCell(cell);
        return made ? KXButton::create(std::move(made)) : nullptr;
    }
    if (name == "KXTextField" || name == "KXTextFieldWithLink") {
        auto made = makeTextCell(cell);
        if (!made) return nullptr;
        if (name == "KXTextField") return KXTextField::create(std::move(made));
        return KXTextFieldWithLink::create(std::move(made));
    }
    // The remaining classes take no cell, so naming one is an error instead of being ignored.
    if (!cell.empty()) return nullptr;
    if (name == "KXView") return KXView::create();
    if (name == "KXColoredView") return KXColoredView::create();
    if (name == "KXOverlayView") return KXOverlayView::create();
    if (name == "KXGradientView") return KXGradientView::create();
    if (name == "KXVerticalSeparatorView") return KXVerticalSeparatorView::create();
    return nullptr;
}

// Reads exactly four numbers separated by white space. "10 20 30" and "10 20 30 40 5" are both
// refused, and fractions are cut toward zero: "10.7 20 -3.5 40" gives 10, 20, -3, 40.
std::optional<platform::ui::Rect> readFrame(const std::string& text) {
    std::istringstream in(text);
    double v[4];
    for (double& x : v)
        if (!(in >> x) || x < -100000 || x > 100000) return std::nullopt;
    std::string rest;
    if (in >> rest) return std::nullopt;
    return platform::ui::Rect{static_cast<int>(v[0]), static_cast<int>(v[1]), static_cast<int>(v[2]),
                              static_cast<int>(v[3])};
}

// Serves a single load: the view count and the ids are shared by the whole recursion, so both
// limits and the uniqueness of ids hold across the tree, not per branch.
class Builder {
public:
    explicit Builder(std::string resources) : resources_(std::move(resources)) {}

    platform::Expected<std::shared_ptr<KXBaseView>> build(const pugi::xml_node& node, int depth) {
        // The root has depth 1, so 32 levels are accepted and a view on level 33 fails.
        if (depth > kMaxDepth) return failure(KXViewDescription::TooLarge, "views nest too deeply");
        // Counted before the view is made: number 2000 still passes, number 2001 fails.
        if (++count_ > kMaxViews) return failure(KXViewDescription::TooLarge, "too many views");
        if (std::strcmp(node.name(), "view") != 0)
            return failure(KXViewDescription::Malformed, std::string("unexpected element <") + node.name() + ">");
        const std::string cls = node.attribute("class").value();
        // pugixml gives an empty string for a missing attribute, so leaving out "cell" selects the
        // plain cell, while leaving out "class" ends as an unknown class.
        auto view = makeView(cls, node.attribute("cell").value());
        if (!view) return failure(KXViewDescription::UnknownClass, "unknown view class or cell: " + cls);
        // Attributes are applied in the order they are written, and before any child is built.
        for (const auto& attr : node.attributes()) {
            if (auto set = apply(*view, attr.name(), attr.value()); !set) return set.error();
        }
        for (const auto& child : node.children()) {
            // Text between the elements also appears as child nodes; it is skipped, not treated as
            // an error.
            if (child.type() != pugi::node_element) continue;
            auto sub = build(child, depth + 1);
            if (!sub) return sub.error();
            if (!view->addSubview(*sub)) return failure(KXViewDescription::Malformed, cls + " holds no subviews");
        }
        return view;
    }

    std::map<std::string, std::shared_ptr<KXBaseView>> ids;

private:
    platform::Expected<void> apply(KXBaseView& view, const std::string& key, const std::string& value) {
        // A lambda, so the message is put together only when an attribute is refused.
        const auto bad = [&] {
            return failure(KXViewDescription::BadAttribute, "attribute " + key + " cannot be \"" + value + "\"");
        };
        // Already used by build() to make the view.
        if (key == "class" || key == "cell") return {};
        // Keys with two leading underscores belong to the view class itself: "__spacing" reaches
        // KXVerticalSeparatorView::setAttribute(), and on a text field the cell is asked first.
        if (key.rfind("__", 0) == 0) return view.setAttribute(key, value) ? platform::Expected<void>() : bad();
        if (key == "id") {
            // A repeated id is refused, as it would otherwise replace the earlier view in the map.
            if (value.empty() || ids.count(value)) return bad();
            // shared_from_this() needs a view already owned by a shared_ptr, which the create()
            // functions provide. The map thus shares ownership with the tree.
            ids[value] = view.shared_from_this();
            return {};
        }
        if (key == "frame") {
            const auto frame = readFrame(value);
            if (!frame) return bad();
            view.setFrame(*frame);
            return {};
        }
        if (key == "hidden") {
            const auto hidden = KXBaseView::readBool(value);
            if (!hidden) return bad();
            view.setHidden(*hidden);
            return {};
        }
        if (auto* button = dynamic_cast<KXButton*>(&view))
            return applyButton(*button, key, value) ? platform::Expected<void>() : bad();
        // Also matches KXTextFieldWithLink, which derives from KXTextField.
        if (auto* field = dynamic_cast<KXTextField*>(&view))
            return applyField(*field, key, value) ? platform::Expected<void>() : bad();
        return bad();
    }

    bool applyButton(KXButton& button, const std::string& key, const std::string& value) {
        // The comma operator runs the setter and then returns true, here and in the lines of the
        // same form below.
        if (key == "title") return button.setTitle(value), true;
        if (key == "alternateTitle") return button.cell().setAlternateTitle(value), true;
        if (key == "image") return button.setImage({resolve(value)}), true;
        if (key == "state") {
            const auto on = KXBaseView::readBool(value);
            if (on) button.setState(*on ? KXBaseButtonCell::On : KXBaseButtonCell::Off);
            return on.has_value();
        }
        // Parsed before the key is known. An unknown key and a known key with an unreadable value
        // both reach the final false, which apply() turns into BadAttribute.
        const auto flag = KXBaseView::readBool(value);
        if (key == "enabled" && flag) return button.setEnabled(*flag), true;
        if (key == "bordered" && flag) return button.cell().setBordered(*flag), true;
        return false;
    }

    bool applyField(KXTextField& field, const std::string& key, const std::string& value) {
        if (key == "text") return field.setStringValue(value), true;
        if (key == "textColor") return field.cell().setTextColor(KXColorUtils::colorWithHexRepresentation(value)), true;
        if (key == "link") {
            // A link on a plain KXTextField is refused, because the cast gives null.
            auto* link = dynamic_cast<KXTextFieldWithLink*>(&field);
            if (link) link->setLinkURL(value);
            return link != nullptr;
        }
        const auto flag = KXBaseView::readBool(value);
        if (key == "wraps" && flag) return field.cell().setWraps(*flag), true;
        if (key == "autoHeight" && flag) return field.setAutoHeight(*flag), true;
        if (key == "editable" && flag) return field.setEditable(*flag), true;
        const auto number = KXBaseView::readNumber(value);
        if (key == "leftPadding" && number) return field.setLeftPadding(*number), true;
        if (key == "rightPadding" && number) return field.setRightPadding(*number), true;
        return false;
    }

    // Relative paths are taken from the resource folder: with "/app/ui", "back.png" becomes
    // "/app/ui/back.png". Absolute and empty paths stay as they are.
    std::string resolve(const std::string& path) const {
        if (path.empty() || path[0] == '/' || resources_.empty()) return path;
        return resources_ + "/" + path;
    }

    std::string resources_;
    size_t count_ = 0;
};

}  // namespace

platform::Expected<KXViewTree> KXViewDescription::load(const std::string& xml, const std::string& resourceFolder) {
    if (xml.size() > kMaxText) return failure(TooLarge, "the description is larger than 1 MiB");
    pugi::xml_document doc;
    // With parse_doctype off, a document type declaration adds no node to the tree.
    const auto parsed = doc.load_buffer(xml.data(), xml.size(), pugi::parse_default & ~pugi::parse_doctype);
    if (!parsed) return failure(Malformed, std::string("malformed description: ") + parsed.description());
    const auto root = doc.document_element();
    if (!root) return failure(Malformed, "the description holds no view");
    Builder builder(resourceFolder);
    auto view = builder.build(root, 1);
    if (!view) return view.error();
    // The builder is done at this point, so its ids can be moved out rather than copied.
    return KXViewTree{std::move(*view), std::move(builder.ids)};
}

platform::Expected<KXViewTree> KXViewDescription::loadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return failure(Unreadable, "cannot read the description " + path);
    // One byte more than the limit: a file that is too large still yields a text longer than
    // kMaxText, which load() refuses, without the rest being read.
    std::string text(kMaxText + 1, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    // Cuts the buffer to the bytes actually read, so no padding zeros reach the parser.
    text.resize(static_cast<size_t>(in.gcount()));
    const auto slash = path.find_last_of('/');
    // "ui/main.xml" gives the folder "ui"; a bare "main.xml" gives ".", the current folder.
    return load(text, slash == std::string::npos ? "." : path.substr(0, slash));
}
