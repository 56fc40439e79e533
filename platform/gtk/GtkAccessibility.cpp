#include "platform/gtk/GtkAccessibility.h"

#include <gtk/gtk-a11y.h>
#include <gtk/gtk.h>

#include <map>
#include <vector>

#include "platform/base/MainThreadChecker.h"

namespace platform::ui::gtk {

namespace {

// The states a view's accessible object adds to its class's answer, as bits.
constexpr const char* kStatesKey = "velmora-accessible-states";
enum StateBits : int { kCheckable = 1, kChecked = 2, kSelectable = 4, kSelected = 8, kFocused = 16, kListItem = 32 };
// On a list's row widget: the index + 1 of the row it was last told as a list item for (applyListItem).
constexpr const char* kListItemKey = "velmora-list-item";
// On a check box's widget: its check bits (kCheckable, kChecked), as its accessible object has them.
constexpr const char* kCheckKey = "velmora-check-box";
// On an accessible object: whether it holds a description given here (describe()).
constexpr const char* kDescribedKey = "velmora-described";

using StateSetFunction = AtkStateSet* (*)(AtkObject*);

// The state answers of the classes wrapped so far, by class.
std::map<GType, StateSetFunction>& wrappedClasses() {
    static std::map<GType, StateSetFunction> classes;
    return classes;
}

// The wrapped answers under way, innermost last: a class's own answer that
// chains up to a parent class that is wrapped too comes back here with the
// same object, and goes on with the answer above the class under way.
struct StateCall {
    AtkObject* object;
    GType type;
};
std::vector<StateCall>& stateCalls() {
    static std::vector<StateCall> calls;
    return calls;
}

AtkStateSet* classStateSet(AtkObject* object) {
    auto& calls = stateCalls();
    GType type = G_OBJECT_TYPE(object);
    if (!calls.empty() && calls.back().object == object) type = g_type_parent(calls.back().type);
    for (; type != 0; type = g_type_parent(type)) {
        const auto it = wrappedClasses().find(type);
        if (it == wrappedClasses().end() || !it->second) continue;
        calls.push_back({object, type});
        AtkStateSet* set = it->second(object);
        calls.pop_back();
        return set;
    }
    return nullptr;
}

bool widgetIsGone(AtkObject* object) {
    return GTK_IS_ACCESSIBLE(object) && !gtk_accessible_get_widget(GTK_ACCESSIBLE(object));
}

// Defunct, and transient too. A screen reader's bridge takes an object out
// of its cache as the object says it is defunct, and from then on no longer
// watches it go; one already waiting to be cached again (its widget was put
// back into its holder on the pass it went) would go back into the cache
// unwatched and stay there once freed, read again on the next read of the
// whole cache. The bridge caches no transient object.
AtkStateSet* defunctStateSet() {
    AtkStateSet* set = atk_state_set_new();
    atk_state_set_add_state(set, ATK_STATE_DEFUNCT);
    atk_state_set_add_state(set, ATK_STATE_TRANSIENT);
    return set;
}

AtkStateSet* refStateSet(AtkObject* object) {
    const bool outermost = stateCalls().empty() || stateCalls().back().object != object;
    // The toolkit's classes answer nothing (label, window) or look at the
    // widget that is gone (with criticals) once their widget is gone.
    if (outermost && widgetIsGone(object)) return defunctStateSet();
    AtkStateSet* set = classStateSet(object);
    if (!set) set = widgetIsGone(object) ? defunctStateSet() : atk_state_set_new();
    if (!outermost) return set;
    const int bits = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(object), kStatesKey));
    const auto mark = [&](int bit, AtkStateType state) {
        if (bits & bit)
            atk_state_set_add_state(set, state);
        else
            atk_state_set_remove_state(set, state);
    };
    if (bits & kCheckable) {
        atk_state_set_add_state(set, ATK_STATE_CHECKABLE);
        mark(kChecked, ATK_STATE_CHECKED);
    }
    if (bits & kListItem) {
        mark(kSelectable, ATK_STATE_SELECTABLE);
        mark(kSelectable, ATK_STATE_FOCUSABLE);
        mark(kSelected, ATK_STATE_SELECTED);
        mark(kFocused, ATK_STATE_FOCUSED);
    }
    return set;
}

void wrapStateSetOfClass(GType type, AtkObjectClass* klass) {
    if (klass->ref_state_set == &refStateSet) return;
    wrappedClasses()[type] = klass->ref_state_set;
    klass->ref_state_set = &refStateSet;
}

void wrapStateSetOf(AtkObject* object) { wrapStateSetOfClass(G_OBJECT_TYPE(object), ATK_OBJECT_GET_CLASS(object)); }

// Wraps TYPE's class and those of its subclasses, where made (a class is
// made with its first object).
void wrapMadeClassesFrom(GType type) {
    if (auto* klass = static_cast<AtkObjectClass*>(g_type_class_peek(type))) wrapStateSetOfClass(type, klass);
    guint count = 0;
    GType* children = g_type_children(type, &count);
    for (guint i = 0; i < count; ++i) wrapMadeClassesFrom(children[i]);
    g_free(children);
}

using InitializeFunction = void (*)(AtkObject*, gpointer);
InitializeFunction& accessibleInitialize() {
    static InitializeFunction initialize = nullptr;
    return initialize;
}

// Every widget's accessible object is initialized with its widget, through
// the widgets' common accessible class (a class's own initialization chains
// up to it): its class is wrapped as the first object of the class begins.
void initializeAccessible(AtkObject* object, gpointer data) {
    if (accessibleInitialize()) accessibleInitialize()(object, data);
    wrapStateSetOf(object);
}

AtkRole atkRole(AccessibleRole role) {
    switch (role) {
        case AccessibleRole::PushButton: return ATK_ROLE_PUSH_BUTTON;
        case AccessibleRole::CheckBox: return ATK_ROLE_CHECK_BOX;
        case AccessibleRole::DrawingArea: return ATK_ROLE_DRAWING_AREA;
        case AccessibleRole::TextEntry: return ATK_ROLE_ENTRY;
        case AccessibleRole::Label: return ATK_ROLE_LABEL;
        case AccessibleRole::List: return ATK_ROLE_LIST;
        case AccessibleRole::ListItem: return ATK_ROLE_LIST_ITEM;
        case AccessibleRole::Link: return ATK_ROLE_LINK;
        case AccessibleRole::Alert: return ATK_ROLE_ALERT;
        case AccessibleRole::Menu: return ATK_ROLE_MENU;
        case AccessibleRole::MenuItem: return ATK_ROLE_MENU_ITEM;
        case AccessibleRole::Default: break;
    }
    return ATK_ROLE_INVALID;
}

int bitsOf(AtkObject* object) { return GPOINTER_TO_INT(g_object_get_data(G_OBJECT(object), kStatesKey)); }

void setBits(AtkObject* object, int bits) { g_object_set_data(G_OBJECT(object), kStatesKey, GINT_TO_POINTER(bits)); }

// The check bits of the first check box inside WIDGET (0: none), in the order the widgets lie.
int checkBitsInside(GtkWidget* widget) {
    if (const int bits = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(widget), kCheckKey))) return bits;
    if (!GTK_IS_CONTAINER(widget)) return 0;
    int found = 0;
    gtk_container_foreach(
        GTK_CONTAINER(widget),
        +[](GtkWidget* child, gpointer out) {
            int& bits = *static_cast<int*>(out);
            if (!bits) bits = checkBitsInside(child);
        },
        &found);
    return found;
}

// A check box inside a list's row shown in place: the row's item says
// whether it is checked too, and with ANNOUNCE a change is told on the item.
// A row the list has put aside (hidden) may come back for another row: its
// item learns the state when the list tells the row again (applyListItem).
void tellRowOfCheckBox(GtkWidget* box, int checkBits, bool announce) {
    GtkWidget* row = gtk_widget_get_parent(box);
    while (row && !g_object_get_data(G_OBJECT(row), kListItemKey)) row = gtk_widget_get_parent(row);
    AtkObject* item = row && gtk_widget_get_visible(row) ? gtk_widget_get_accessible(row) : nullptr;
    if (!item) return;
    const int before = bitsOf(item);
    setBits(item, (before & ~(kCheckable | kChecked)) | checkBits);
    if (announce && (before & kCheckable) && ((before ^ checkBits) & kChecked))
        atk_object_notify_state_change(item, ATK_STATE_CHECKED, (checkBits & kChecked) != 0);
}

// Gives OBJECT the description DESCRIPTION; an empty one takes back a
// description given before (a view reused for another row keeps none of the
// last row's) for TOOLTIP, the toolkit's own, and leaves the toolkit's own
// otherwise.
void describe(AtkObject* object, const std::string& description, const std::string& tooltip = "") {
    const bool given = g_object_get_data(G_OBJECT(object), kDescribedKey) != nullptr;
    if (description.empty() && !given) return;
    const std::string& said = description.empty() ? tooltip : description;
    const char* before = atk_object_get_description(object);
    if (said != (before ? before : "")) atk_object_set_description(object, said.c_str());
    g_object_set_data(G_OBJECT(object), kDescribedKey, GINT_TO_POINTER(!description.empty()));
}

}  // namespace

void keepStateSetsOfGoneWidgets() {
    VELMORA_ASSERT_MAIN_THREAD("GtkAccessibility");
    // For the whole process: the classes' answers stay replaced.
    auto* common = static_cast<AtkObjectClass*>(g_type_class_ref(GTK_TYPE_WIDGET_ACCESSIBLE));
    if (common->initialize == &initializeAccessible) return;
    accessibleInitialize() = common->initialize;
    common->initialize = &initializeAccessible;
    wrapMadeClassesFrom(GTK_TYPE_ACCESSIBLE);  // those made before, with their objects
}

void applyAccessibility(GtkWidget* widget, const Accessibility& accessibility, bool announce) {
    VELMORA_ASSERT_MAIN_THREAD("GtkAccessibility");
    if (!widget) return;
    gtk_widget_set_tooltip_text(widget, accessibility.tooltip.empty() ? nullptr : accessibility.tooltip.c_str());
    AtkObject* object = gtk_widget_get_accessible(widget);
    if (!object) return;
    if (accessibility.role != AccessibleRole::Default) atk_object_set_role(object, atkRole(accessibility.role));
    const char* before = atk_object_get_name(object);
    const bool renamed = !accessibility.name.empty() && accessibility.name != (before ? before : "");
    if (!accessibility.name.empty()) atk_object_set_name(object, accessibility.name.c_str());
    // An alert is announced as it shows (the toolkit tells its showing), and
    // again when it says something new while shown.
    if (renamed && accessibility.role == AccessibleRole::Alert && gtk_widget_get_mapped(widget))
        atk_object_notify_state_change(object, ATK_STATE_SHOWING, TRUE);
    describe(object, accessibility.description, accessibility.tooltip);
    const bool checkable = accessibility.role == AccessibleRole::CheckBox && accessibility.checked;
    if (checkable) wrapStateSetOf(object);
    const int bits = bitsOf(object) & ~(kCheckable | kChecked);
    const int mark = checkable ? (*accessibility.checked ? kCheckable | kChecked : kCheckable) : 0;
    setBits(object, bits | mark);
    g_object_set_data(G_OBJECT(widget), kCheckKey, GINT_TO_POINTER(mark));
    if (announce && checkable) atk_object_notify_state_change(object, ATK_STATE_CHECKED, *accessibility.checked);
    if (checkable) tellRowOfCheckBox(widget, mark, announce);
}

void applyListItem(GtkWidget* row, size_t index, const std::string& name, const std::string& description,
                   bool selectable, bool selected, bool focused) {
    VELMORA_ASSERT_MAIN_THREAD("GtkAccessibility");
    AtkObject* object = row ? gtk_widget_get_accessible(row) : nullptr;
    if (!object) return;
    const bool sameRow = GPOINTER_TO_SIZE(g_object_get_data(G_OBJECT(row), kListItemKey)) == index + 1;
    g_object_set_data(G_OBJECT(row), kListItemKey, GSIZE_TO_POINTER(index + 1));
    atk_object_set_role(object, ATK_ROLE_LIST_ITEM);
    if (!name.empty() && name != (atk_object_get_name(object) ? atk_object_get_name(object) : ""))
        atk_object_set_name(object, name.c_str());
    describe(object, description);
    wrapStateSetOf(object);
    const int before = bitsOf(object);
    const int bits = checkBitsInside(row) | kListItem | (selectable ? kSelectable : 0) | (selected ? kSelected : 0) |
                     (focused ? kFocused : 0);
    setBits(object, bits);
    // An item told for the first time is new to a reader: a selection or focus it has is told.
    const int changed = (before & kListItem) ? before ^ bits : bits & (kSelected | kFocused);
    if (changed & kSelected) atk_object_notify_state_change(object, ATK_STATE_SELECTED, selected);
    if (changed & kFocused) atk_object_notify_state_change(object, ATK_STATE_FOCUSED, focused);
    // A tick is told on the row that showed it; a view shown anew for another row takes the state untold.
    if (sameRow && (before & bits & kCheckable) && ((before ^ bits) & kChecked))
        atk_object_notify_state_change(object, ATK_STATE_CHECKED, (bits & kChecked) != 0);
}

void setListItemAside(GtkWidget* row) {
    VELMORA_ASSERT_MAIN_THREAD("GtkAccessibility");
    if (!row || !g_object_get_data(G_OBJECT(row), kListItemKey)) return;
    g_object_set_data(G_OBJECT(row), kListItemKey, nullptr);
    AtkObject* object = gtk_widget_get_accessible(row);
    if (object) setBits(object, bitsOf(object) & ~(kSelected | kFocused));
}

void announceActiveItem(GtkWidget* list, GtkWidget* row) {
    VELMORA_ASSERT_MAIN_THREAD("GtkAccessibility");
    AtkObject* object = list ? gtk_widget_get_accessible(list) : nullptr;
    AtkObject* item = row ? gtk_widget_get_accessible(row) : nullptr;
    if (object && item) g_signal_emit_by_name(object, "active-descendant-changed", item);
}

}  // namespace platform::ui::gtk
