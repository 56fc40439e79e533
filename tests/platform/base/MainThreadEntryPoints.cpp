#include "tests/platform/base/MainThreadEntryPoints.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <tuple>

namespace mainthread {

namespace {

namespace fs = std::filesystem;

const char* const kCheck = "VELMORA_ASSERT_MAIN_THREAD";
const char* const kTopFolders[] = {"platform", "common", "desktop", "tools", "tests"};
const char* const kBackEnds[] = {"platform/gtk/", "platform/headless/"};

bool isIdentChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

bool startsWith(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

std::string trim(const std::string& text) {
    size_t begin = 0, end = text.size();
    while (begin < end && std::isspace(static_cast<unsigned char>(text[begin]))) ++begin;
    while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1]))) --end;
    return text.substr(begin, end - begin);
}

std::string readWhole(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void blank(std::string& text, size_t from, size_t to) {
    for (size_t k = from; k < to && k < text.size(); ++k)
        if (text[k] != '\n') text[k] = ' ';
}

// Ends past the literal opened by the quote at I (a raw string when RAW).
size_t literalEnd(const std::string& source, size_t i, bool raw) {
    if (raw) {
        const size_t open = source.find('(', i + 1);
        if (open == std::string::npos) return source.size();
        const std::string close = ")" + source.substr(i + 1, open - i - 1) + "\"";
        const size_t end = source.find(close, open);
        return end == std::string::npos ? source.size() : end + close.size();
    }
    size_t k = i + 1;
    while (k < source.size() && source[k] != source[i] && source[k] != '\n') k += source[k] == '\\' ? 2 : 1;
    return std::min(k + 1, source.size());
}

// SOURCE with comments, preprocessor lines and the insides of literals made
// spaces; line breaks stay, so offsets keep their lines.
std::string blankNonCode(const std::string& source) {
    std::string text = source;
    bool lineStart = true;
    for (size_t i = 0; i < source.size();) {
        const char c = source[i];
        const char next = i + 1 < source.size() ? source[i + 1] : '\0';
        if (c == '\n') {
            lineStart = true;
            ++i;
        } else if (std::isspace(static_cast<unsigned char>(c))) {
            ++i;
        } else if (lineStart && c == '#') {
            size_t end = i;
            while (end < source.size() && (source[end] != '\n' || source[end - 1] == '\\')) ++end;
            blank(text, i, end);
            i = end;
        } else if (c == '/' && next == '/') {
            const size_t end = std::min(source.find('\n', i), source.size());
            blank(text, i, end);
            i = end;
        } else if (c == '/' && next == '*') {
            const size_t close = source.find("*/", i + 2);
            const size_t end = close == std::string::npos ? source.size() : close + 2;
            blank(text, i, end);
            i = end;
        } else if (c == '"' || (c == '\'' && (i == 0 || !std::isdigit(static_cast<unsigned char>(source[i - 1]))))) {
            const bool raw = c == '"' && i > 0 && source[i - 1] == 'R';
            const size_t end = literalEnd(source, i, raw);
            blank(text, i + 1, end - 1);
            i = end;
            lineStart = false;
        } else {
            lineStart = false;
            ++i;
        }
    }
    return text;
}

int lineOf(const std::string& text, size_t offset) {
    return 1 + static_cast<int>(std::count(text.begin(), text.begin() + static_cast<long>(offset), '\n'));
}

// Where the first '(' outside template arguments lies in HEAD (npos: none).
size_t firstCallParen(const std::string& head) {
    int angles = 0;
    for (size_t i = 0; i < head.size(); ++i) {
        if (head[i] == '<') ++angles;
        if (head[i] == '>' && angles > 0) --angles;
        if (head[i] == '(' && angles == 0) return i;
    }
    return std::string::npos;
}

// The qualified name that ends HEAD before its first '(' ("A::B<T>::f",
// "~C", "C::operator="), and where it begins; "" for none.
std::string nameBefore(const std::string& head, size_t paren, size_t* begin) {
    size_t end = paren;
    while (end > 0 && std::isspace(static_cast<unsigned char>(head[end - 1]))) --end;
    size_t i = end;
    const size_t op = head.rfind("operator", end);
    if (op != std::string::npos && op + 8 <= end && (op == 0 || !isIdentChar(head[op - 1])) &&
        (op + 8 == end || !isIdentChar(head[op + 8])))
        i = op;
    else
        while (i > 0 && isIdentChar(head[i - 1])) --i;
    if (i == end) return "";
    if (i > 0 && head[i - 1] == '~') --i;
    // Qualifiers, template arguments included.
    while (i >= 2 && head[i - 1] == ':' && head[i - 2] == ':') {
        size_t j = i - 2;
        if (j > 0 && head[j - 1] == '>') {
            int angles = 0;
            while (j > 0) {
                --j;
                if (head[j] == '>') ++angles;
                if (head[j] == '<' && --angles == 0) break;
            }
        }
        size_t k = j;
        while (k > 0 && isIdentChar(head[k - 1])) --k;
        if (k == j) break;
        i = k;
    }
    *begin = i;
    return head.substr(i, end - i);
}

// The parts of a qualified name, template arguments dropped.
std::vector<std::string> nameParts(const std::string& name) {
    std::vector<std::string> parts;
    std::string part;
    int angles = 0;
    for (size_t i = 0; i < name.size(); ++i) {
        const char c = name[i];
        if (c == '<')
            ++angles;
        else if (c == '>' && angles > 0)
            --angles;
        else if (angles == 0 && c == ':' && i + 1 < name.size() && name[i + 1] == ':') {
            parts.push_back(trim(part));
            part.clear();
            ++i;
        } else if (angles == 0)
            part += c;
    }
    parts.push_back(trim(part));
    return parts;
}

struct Definition {
    std::vector<std::string> name;  // qualified, in parts
    size_t nameOffset = 0;
    size_t bodyOffset = 0;  // of '{'
    bool internal = false;  // in an anonymous namespace, or static
};

struct ClassShape {
    std::string name;
    std::vector<std::string> bases;
    std::map<std::string, size_t> publicFunctions;  // declared, not defined, in the class -> where
    std::vector<Definition> inlineMembers;          // public, with their bodies in the class
};

struct FileShape {
    std::string source;
    std::string text;  // blanked
    std::vector<ClassShape> classes;
    std::map<std::string, size_t> freeFunctions;  // declared at namespace scope -> where
    std::vector<Definition> definitions;
};

struct Scope {
    enum Kind { Namespace, Class, Other } kind;
    bool anonymous = false;
    bool isPublic = false;
    int shape = -1;  // index in FileShape::classes for a class at namespace scope
};

bool atNamespaceScope(const std::vector<Scope>& scopes) {
    return std::all_of(scopes.begin(), scopes.end(), [](const Scope& s) { return s.kind == Scope::Namespace; });
}

bool inAnonymousNamespace(const std::vector<Scope>& scopes) {
    return std::any_of(scopes.begin(), scopes.end(), [](const Scope& s) { return s.anonymous; });
}

// Takes leading access specifiers off HEAD, setting SCOPE's access.
std::string takeAccess(std::string head, Scope& scope) {
    for (;;) {
        head = trim(head);
        bool taken = false;
        for (const char* word : {"public", "private", "protected"}) {
            const std::string w = word;
            if (!startsWith(head, w)) continue;
            const std::string rest = trim(head.substr(w.size()));
            if (rest.empty() || rest[0] != ':' || (rest.size() > 1 && rest[1] == ':')) continue;
            scope.isPublic = w == "public";
            head = rest.substr(1);
            taken = true;
        }
        if (!taken) return head;
    }
}

std::string withoutTemplateHead(const std::string& head) {
    if (!startsWith(head, "template")) return head;
    size_t i = head.find('<');
    if (i == std::string::npos) return head;
    int angles = 0;
    for (; i < head.size(); ++i) {
        if (head[i] == '<') ++angles;
        if (head[i] == '>' && --angles == 0) return trim(head.substr(i + 1));
    }
    return head;
}

// A class head ("class A final : public B, C<D>") as a shape; false when HEAD is none.
bool readClassHead(const std::string& rawHead, ClassShape* shape, bool* isStruct) {
    const std::string head = withoutTemplateHead(rawHead);
    std::string keyword;
    if (startsWith(head, "class") && head.size() > 5 && !isIdentChar(head[5])) keyword = "class";
    if (startsWith(head, "struct") && head.size() > 6 && !isIdentChar(head[6])) keyword = "struct";
    if (keyword.empty()) return false;
    std::string rest = head.substr(keyword.size());
    const size_t colon = [&] {
        for (size_t i = 0; i < rest.size(); ++i)
            if (rest[i] == ':' && (i + 1 >= rest.size() || rest[i + 1] != ':') && (i == 0 || rest[i - 1] != ':'))
                return i;
        return std::string::npos;
    }();
    std::istringstream names(rest.substr(0, colon));
    std::string word;
    while (names >> word)
        if (word != "final" && word.find('[') == std::string::npos) shape->name = word;
    if (shape->name.empty() || !isIdentChar(shape->name[0])) return false;
    if (colon != std::string::npos) {
        std::string bases = rest.substr(colon + 1);
        int angles = 0;
        std::string base;
        for (char c : bases + ",") {
            if (c == '<') ++angles;
            if (c == '>') --angles;
            if (c == ',' && angles == 0) {
                const auto parts = nameParts(trim(base));
                std::string last = parts.back();
                const size_t space = last.rfind(' ');
                shape->bases.push_back(space == std::string::npos ? last : last.substr(space + 1));
                base.clear();
            } else
                base += c;
        }
    }
    *isStruct = keyword == "struct";
    return true;
}

bool isNamespaceHead(const std::string& head, bool* anonymous) {
    std::string h = head;
    if (startsWith(h, "inline ")) h = trim(h.substr(7));
    if (startsWith(h, "extern") && h.find('"') != std::string::npos) {
        *anonymous = false;
        return true;
    }
    if (!startsWith(h, "namespace") || (h.size() > 9 && isIdentChar(h[9]))) return false;
    *anonymous = trim(h.substr(9)).empty();
    return true;
}

// The function a statement at class or namespace scope declares or defines
// (its qualified name; "" for none), and where its name begins.
std::string functionOf(const std::string& head, size_t* nameBegin) {
    for (const char* word : {"using", "typedef", "friend", "enum", "static_assert", "return"})
        if (startsWith(head, word) && head.size() > std::string(word).size() &&
            !isIdentChar(head[std::string(word).size()]))
            return "";
    const size_t paren = firstCallParen(head);
    if (paren == std::string::npos) return "";
    const std::string before = head.substr(0, paren);
    if (before.find('=') != std::string::npos && before.find("operator") == std::string::npos) return "";
    int depth = 0;
    for (char c : head) depth += c == '(' ? 1 : c == ')' ? -1 : 0;
    if (depth != 0) return "";
    return nameBefore(head, paren, nameBegin);
}

// HEAD without the macro calls that stand on lines of their own before it
// ("KX_DEFINE_SOUND(chime)" over a definition): they end in no ';'.
std::string withoutMacroLines(const std::string& head) {
    static const std::regex call(R"(^\s*[A-Z][A-Z0-9_]*\s*\([^;{}]*?\)[ \t]*\n)");
    std::string rest = head;
    for (std::smatch match; std::regex_search(rest, match, call);) rest = rest.substr(match.length(0));
    return rest;
}

// A member's own comment that lets it run elsewhere ("Any thread.", "not on
// the main thread"): the exception its header's saying makes for it.
bool saysAnotherThread(const std::string& comment) {
    static const std::regex elsewhere(R"(\bany thread\b|\bnot on the main thread\b)", std::regex::icase);
    return std::regex_search(comment, elsewhere);
}

FileShape readShape(const std::string& source) {
    FileShape shape;
    shape.source = source;
    shape.text = blankNonCode(source);
    const std::string& text = shape.text;
    std::vector<Scope> scopes;
    size_t start = 0;
    int parens = 0;  // braces and ';' inside parentheses (default arguments, lambdas) split nothing
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '(') ++parens;
        if (c == ')' && parens > 0) --parens;
        if (parens > 0 || (c != ';' && c != '{' && c != '}')) continue;
        if (c == '}') {
            if (!scopes.empty()) scopes.pop_back();
            start = i + 1;
            continue;
        }
        std::string head = text.substr(start, i - start);
        Scope* owner = scopes.empty() ? nullptr : &scopes.back();
        const bool classMember = owner && owner->kind == Scope::Class;
        if (classMember) head = takeAccess(head, *owner);
        head = trim(head);
        // The head ends the span (but for blanks), past any access specifier.
        const size_t headOffset = head.empty() ? i : start + text.substr(start, i - start).rfind(head);
        const std::string comment = source.substr(start, headOffset - start);  // the comments before it
        start = i + 1;
        if (c == ';') {
            if (classMember && owner->shape >= 0 && owner->isPublic) {
                size_t at = 0;
                const auto name = nameParts(functionOf(head, &at));
                static const std::regex bodiless(R"(=\s*(0|default|delete)$)");
                if (name.size() == 1 && !name[0].empty() && !std::regex_search(head, bodiless) &&
                    !saysAnotherThread(comment))
                    shape.classes[owner->shape].publicFunctions.emplace(name[0], headOffset + at);
            } else if (atNamespaceScope(scopes) && !inAnonymousNamespace(scopes)) {
                size_t at = 0;
                const auto name = nameParts(functionOf(head, &at));
                if (name.size() == 1 && !name[0].empty() && !startsWith(head, "extern"))
                    shape.freeFunctions.emplace(name[0], headOffset + at);
            }
            continue;
        }
        bool anonymous = false;
        ClassShape classShape;
        bool isStruct = false;
        const std::string untemplated = withoutTemplateHead(head);
        size_t inlineAt = 0;
        const auto inlineName = classMember && owner->shape >= 0 && owner->isPublic
                                    ? nameParts(functionOf(untemplated, &inlineAt))
                                    : std::vector<std::string>{};
        if (inlineName.size() == 1 && !inlineName[0].empty()) {
            // A public member written in the class body (its constructors and
            // destructor are told apart where its owner is known).
            if (!saysAnotherThread(comment))
                shape.classes[owner->shape].inlineMembers.push_back(
                    {inlineName, headOffset + head.size() - untemplated.size() + inlineAt, i, false});
            scopes.push_back({Scope::Other});
        } else if (isNamespaceHead(head, &anonymous)) {
            scopes.push_back({Scope::Namespace, anonymous});
        } else if (!startsWith(head, "enum") && readClassHead(head, &classShape, &isStruct)) {
            Scope scope{Scope::Class, false, isStruct};
            if (atNamespaceScope(scopes)) {
                scope.shape = static_cast<int>(shape.classes.size());
                shape.classes.push_back(classShape);
            }
            scopes.push_back(scope);
        } else {
            if (atNamespaceScope(scopes)) {
                const std::string own = withoutMacroLines(head);
                size_t at = head.size() - own.size();
                const std::string name = functionOf(own, &at);
                at += head.size() - own.size();
                if (!name.empty())
                    shape.definitions.push_back({nameParts(name), headOffset + at, i,
                                                 inAnonymousNamespace(scopes) || startsWith(head, "static ")});
            }
            scopes.push_back({Scope::Other});
        }
    }
    return shape;
}

// What the body at BODY begins with: nothing, the check naming WHAT, the check
// naming something else, or other code.
enum class Start { Nothing, Check, CheckOfAnother, Other };

Start startOf(const FileShape& shape, size_t body, const std::string& what, const std::string& also) {
    const std::string& text = shape.text;
    size_t i = body + 1;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    if (i < text.size() && text[i] == '}') return Start::Nothing;
    if (text.compare(i, std::string(kCheck).size(), kCheck) != 0) return Start::Other;
    const size_t open = text.find('(', i);
    const size_t close = open == std::string::npos ? open : text.find(')', open);
    if (close == std::string::npos) return Start::CheckOfAnother;
    const std::string named = trim(shape.source.substr(open + 1, close - open - 1));
    return named == "\"" + what + "\"" || named == "\"" + also + "\"" ? Start::Check : Start::CheckOfAnother;
}

// Where the brace at OPEN in TEXT (blanked) is closed.
size_t closingBrace(const std::string& text, size_t open) {
    int depth = 0;
    for (size_t i = open; i < text.size(); ++i) {
        if (text[i] == '{') ++depth;
        if (text[i] == '}' && --depth == 0) return i;
    }
    return text.size();
}

// Whether the body at BODY does no more than return a field or a constant
// ("{}", "{ return name_; }", "{ return kDefault; }", "{ return !items_.empty(); }",
// "{ return std::string(); }"): one return of fields, constants, getters and
// operators, with nothing assigned, made or called with arguments. A getter
// is a call with no arguments on a member ("a_.b()", "a_->b()"), or of the
// object's own that says it asks ("isShown()", "hasItems()"); a value made
// of no arguments ("Type()") is a constant, a field cast is the field
// ("static_cast<bool>(call_)"). Parameters set aside unused
// ("(void)sender;") are nothing done.
bool onlyReturnsAField(const std::string& text, size_t body) {
    const size_t close = closingBrace(text, body);
    static const std::regex unused(R"(\(\s*void\s*\)\s*\w+\s*[,;])");
    const std::string inside = trim(std::regex_replace(text.substr(body + 1, close - body - 1), unused, ""));
    if (inside.empty() || inside == "return;") return true;
    static const std::regex returned(R"(^return\b([^;{}\[\]]*(\{\s*\})?[^;{}\[\]]*);$)");
    std::smatch match;
    if (!std::regex_match(inside, match, returned)) return false;
    const std::string value = match[1].str();
    static const std::regex doing(R"(\b(new|delete|throw|co_await|co_return)\b|\+\+|--|(^|[^=!<>])=($|[^=]))");
    if (std::regex_search(value, doing)) return false;
    // Each call is a getter: no arguments, on a member ("a_.b()", "a_->b()").
    static const std::regex call(
        R"(((\.|->)\s*[A-Za-z_]\w*|(^|[^\w.>:])(is|has|can|should|get)[A-Z]\w*|\b([A-Z]\w*|std::\w+))\s*\(\s*\))");
    static const std::regex cast(R"(\bstatic_cast\s*<[^<>()]*>\s*\(\s*[\w.]+\s*\))");
    const std::string uncalled = std::regex_replace(std::regex_replace(value, cast, " member"), call, " member");
    return uncalled.find('(') == std::string::npos;
}

std::string folderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

// The phrase as a header's own saying, in any case and spelling ("Main thread
// only", "main-thread only", ...), ending a clause or a line; not quoted (as
// where the rule is told), nor an adjective ("a main-thread-only object").
bool saysMainThreadOnly(const std::string& source) {
    static const std::regex saying(R"((^|[^"])\bmain[ _-]*thread[ _-]*only[ \t]*([.,;:()]|$))",
                                   std::regex::icase | std::regex::multiline);
    return std::regex_search(source, saying);
}

struct Tree {
    std::map<std::string, FileShape> files;  // by path relative to the root
    std::set<std::string> sayingHeaders;
};

Tree readTree(const std::string& root) {
    Tree tree;
    for (const char* top : kTopFolders) {
        std::error_code error;
        fs::recursive_directory_iterator it(fs::path(root) / top, fs::directory_options::skip_permission_denied, error);
        for (; !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
            const fs::path& path = it->path();
            if (it->is_directory() && path.filename().string().rfind('.', 0) == 0) {
                it.disable_recursion_pending();
                continue;
            }
            const std::string ext = path.extension().string();
            if (!it->is_regular_file() || (ext != ".h" && ext != ".cpp")) continue;
            const std::string relative = fs::relative(path, root).generic_string();
            const std::string source = readWhole(path);
            if (ext == ".h" && saysMainThreadOnly(source)) tree.sayingHeaders.insert(relative);
            tree.files.emplace(relative, readShape(source));
        }
    }
    return tree;
}

struct Owner {
    std::string header;
    std::string name;                         // the class; "" for the header's free functions
    std::map<std::string, size_t> functions;  // declared, not defined, in it -> where
    std::vector<Definition> inlineMembers;    // public, with their bodies in the class
};

std::vector<Owner> mainThreadOwners(const Tree& tree, const TreeSubset& subset) {
    std::vector<Owner> owners;
    std::set<std::string> classes;
    for (const auto& header : tree.sayingHeaders) {
        const FileShape& shape = tree.files.at(header);
        for (const auto& c : shape.classes) classes.insert(c.name);
        if (!subset.covers(header)) continue;
        for (const auto& c : shape.classes) owners.push_back({header, c.name, c.publicFunctions, c.inlineMembers});
        if (!shape.freeFunctions.empty()) owners.push_back({header, "", shape.freeFunctions, {}});
    }
    for (const auto& [path, shape] : tree.files) {
        const bool backEnd = std::any_of(std::begin(kBackEnds), std::end(kBackEnds),
                                         [&](const char* folder) { return startsWith(path, folder); });
        if (!backEnd || !subset.covers(path) || tree.sayingHeaders.count(path)) continue;
        for (const auto& c : shape.classes)
            if (std::any_of(c.bases.begin(), c.bases.end(), [&](const std::string& b) { return classes.count(b) > 0; }))
                owners.push_back({path, c.name, c.publicFunctions, c.inlineMembers});
    }
    return owners;
}

bool isEntryPointOf(const Owner& owner, const Definition& definition) {
    if (definition.internal) return false;
    const auto& name = definition.name;
    const std::string& function = name.back();
    if (!owner.functions.count(function)) return false;
    if (owner.name.empty()) return name.size() == 1;
    return name.size() >= 2 && name[name.size() - 2] == owner.name && function != owner.name &&
           function != "~" + owner.name;
}

bool isConstructorOrDestructor(const Owner& owner, const std::string& function) {
    return !owner.name.empty() && (function == owner.name || function == "~" + owner.name);
}

}  // namespace

bool TreeSubset::covers(const std::string& path) const {
    const auto under = [&](const std::string& prefix) { return startsWith(path, prefix); };
    return (only.empty() || std::any_of(only.begin(), only.end(), under)) &&
           std::none_of(except.begin(), except.end(), under);
}

EntryPointReport readMainThreadEntryPoints(const std::string& root, const TreeSubset& subset) {
    const Tree tree = readTree(root);
    EntryPointReport report;
    for (const auto& header : tree.sayingHeaders)
        if (subset.covers(header)) report.mainThreadHeaders.push_back(header);
    for (const Owner& owner : mainThreadOwners(tree, subset)) {
        const std::string what = owner.name.empty() ? owner.header : owner.name;
        // A free function's check names its header, by path or by name.
        const std::string also = owner.name.empty() ? fs::path(owner.header).stem().string() : owner.name;
        const auto judge = [&](const std::string& path, const FileShape& shape, const Definition& definition) {
            const Start start = startOf(shape, definition.bodyOffset, what, also);
            if (start == Start::Check) {
                ++report.checkedEntryPoints;
                return;
            }
            report.faults.push_back({path, lineOf(shape.text, definition.nameOffset), what, definition.name.back(),
                                     start == Start::CheckOfAnother ? Fault::CheckNamesAnother : Fault::Unchecked});
        };
        // Out of line, wherever defined: a product class's members in the
        // product, a test's in the tests.
        std::set<std::string> defined;
        const bool ofTests = startsWith(owner.header, "tests/");
        for (const auto& [path, shape] : tree.files) {
            if (startsWith(path, "tests/") != ofTests) continue;
            if (owner.name.empty() && folderOf(path) != folderOf(owner.header)) continue;  // a free function's own
            for (const Definition& definition : shape.definitions) {
                if (!isEntryPointOf(owner, definition)) continue;
                defined.insert(definition.name.back());
                judge(path, shape, definition);
            }
        }
        const FileShape& header = tree.files.at(owner.header);
        // Written in the class body: entry points too, unless they only return a field.
        for (const Definition& definition : owner.inlineMembers)
            if (!isConstructorOrDestructor(owner, definition.name.back()) &&
                !onlyReturnsAField(header.text, definition.bodyOffset))
                judge(owner.header, header, definition);
        // Declared, and defined where the reader cannot see it (a macro's expansion).
        for (const auto& [function, offset] : owner.functions)
            if (!owner.name.empty() && !defined.count(function) && !isConstructorOrDestructor(owner, function))
                report.faults.push_back(
                    {owner.header, lineOf(header.text, offset), what, function, Fault::DefinedUnseen});
    }
    std::sort(report.faults.begin(), report.faults.end(), [](const EntryPointFault& a, const EntryPointFault& b) {
        return std::tie(a.file, a.line) < std::tie(b.file, b.line);
    });
    return report;
}

std::string describe(const EntryPointFault& fault) {
    const std::string where =
        fault.file + ":" + std::to_string(fault.line) + ": " + fault.owner + "::" + fault.function;
    switch (fault.kind) {
        case Fault::CheckNamesAnother: return where + " begins with " + kCheck + " naming another";
        case Fault::DefinedUnseen: return where + " is defined where no reader sees it (a macro's expansion?)";
        case Fault::Unchecked: break;
    }
    return where + " does not begin with " + kCheck;
}

}  // namespace mainthread
