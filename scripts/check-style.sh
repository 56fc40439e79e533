#!/usr/bin/env bash
# Checks the house style of the tree (ARCHITECTURE.md, "House style"):
#   format     every tracked C++ file (.h, .cpp, .cc) is as clang-format 14
#              writes it with the .clang-format at the root
#   names      no variable or data member is declared with a name that
#              begins with an underscore (_name, _Name, __name: the
#              compiler's and the C library's); a member's mark goes at the
#              end (name_)
#   test-tree  every folder under tests/ holding a test source (.cpp, .cc,
#              .cxx, .c, .h, .hpp, whatever its name) mirrors a folder of the
#              tree holding the code it tests (tests/support and tests/layers
#              excepted)
# Lists every file (or file and line, or folder) that fails, and exits 1 when
# one does, 0 when all pass, 2 when it cannot check (no clang-format 14, a
# wrong command line). In a git checkout it reads the tracked files, else every
# file outside the build folders.
set -euo pipefail

usage() {
  cat <<'EOF'
usage: scripts/check-style.sh [--fix] [--only format|names|test-tree]...
       scripts/check-style.sh --help

Checks the house style of every tracked C++ file under the repository (generated
and third-party files excepted) and the layout of the test tree; lists what
differs and exits 1 when something does.

  --fix       format every file that differs in place with clang-format (the
              formatting only: member names and test folders are changed by hand),
              then check everything again
  --only C    run check C alone (format, names or test-tree); may be repeated
  --help      print this help

CLANG_FORMAT names the clang-format program (default: clang-format); it must be
version 14, the one of Debian 12, since other versions format differently.
Exit status: 0 all pass, 1 something differs (listed), 2 the check could not run.
EOF
}

fail() { echo "check-style: $*" >&2; exit 2; }

fix=0
checks=()
while [ $# -gt 0 ]; do
  case "$1" in
    --fix) fix=1 ;;
    --only)
      [ $# -ge 2 ] || fail "--only needs a check: format, names or test-tree"
      case "$2" in format|names|test-tree) checks+=("$2") ;; *) fail "unknown check '$2' (format, names or test-tree)" ;; esac
      shift ;;
    -h|--help) usage; exit 0 ;;
    *) echo "check-style: unknown argument '$1'" >&2; usage >&2; exit 2 ;;
  esac
  shift
done
[ ${#checks[@]} -gt 0 ] || checks=(format names test-tree)

top="$(cd "$(dirname "$0")/.." && pwd)"
cd "$top"

# Every file of the tree under the folders given (all when none), NUL-separated:
# the tracked ones in a git checkout, else every file outside the build folders.
files() {
  if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    git ls-files -z -- "$@"
  else
    find "${@:-.}" -path './build*' -prune -o -path './.git' -prune -o -type f -printf '%p\0' 2>/dev/null |
      sed -z 's|^\./||'
  fi
}

# Files that are not ours to style: generated or copied from elsewhere. None
# is tracked today; add a pattern (grep -E, on the path) when one is.
excluded='(\.pb\.(h|cc)$|/third_party/|/generated/)'

mapfile -d '' sources < <(files | grep -zE '\.(h|cpp|cc)$' | grep -zvE "$excluded" || true)
[ ${#sources[@]} -gt 0 ] || fail "no tracked C++ files found under $top"

status=0
bad=()
wants() { local c; for c in "${checks[@]}"; do [ "$c" = "$1" ] && return 0; done; return 1; }
# Prints CHECK's verdict on the list bad: PASSED when empty, else FAILED and
# each entry (and the run fails).
report() {
  local check="$1" passed="$2" failed="$3"
  if [ ${#bad[@]} -gt 0 ]; then
    echo "$check: $failed:"
    printf '  %s\n' "${bad[@]}"
    status=1
  else
    echo "$check: $passed"
  fi
}

if wants format; then
  clang_format="${CLANG_FORMAT:-clang-format}"
  command -v "$clang_format" >/dev/null ||
    fail "$clang_format not found: install it with scripts/install-deps.sh (Debian package clang-format)"
  version="$("$clang_format" --version 2>&1)" || fail "$clang_format --version failed: $version"
  [[ "$version" =~ version\ 14\. ]] ||
    fail "$clang_format is not version 14 ($version): the house style is written for clang-format 14 (Debian 12); set CLANG_FORMAT"
  [ -f .clang-format ] || fail "no .clang-format at $top"
  jobs="$(nproc 2>/dev/null || echo 2)"
  [ "$jobs" -le 4 ] || jobs=4
  scratch="$(mktemp -d)"
  trap 'rm -rf "$scratch"' EXIT
  differing() {
    # clang-format names each file that it would change in its warnings; each
    # batch writes them to a file of its own so that no two lines mix.
    rm -f "$scratch"/batch.*
    printf '%s\0' "${sources[@]}" |
      SCRATCH="$scratch" xargs -0 -n 50 -P "$jobs" sh -c \
        'exec "$0" --style=file --dry-run --ferror-limit=1 "$@" 2>"$(mktemp "$SCRATCH/batch.XXXXXX")"' \
        "$clang_format" || { cat "$scratch"/batch.* >&2; return 1; }
    cat "$scratch"/batch.* |
      sed -nE 's/^(.*):[0-9]+:[0-9]+: (warning|error): code should be clang-formatted.*/\1/p' | sort -u >"$scratch/differing"
  }
  fixing() {
    printf '%s\0' "${bad[@]}" | xargs -0 -n 50 -P "$jobs" "$clang_format" --style=file -i
  }
  differing || fail "$clang_format failed (above); nothing was checked"
  mapfile -t bad <"$scratch/differing"
  if [ $fix = 1 ] && [ ${#bad[@]} -gt 0 ]; then
    echo "formatting ${#bad[@]} files in place"
    fixing || fail "$clang_format failed while formatting (above)"
    differing || fail "$clang_format failed (above); nothing was checked"
    mapfile -t bad <"$scratch/differing"
  fi
  report format "all ${#sources[@]} files pass" "${#bad[@]} of ${#sources[@]} files differ from .clang-format (see one with: $clang_format --style=file FILE | diff FILE -; format them all with: scripts/check-style.sh --fix)"
fi

if wants names; then
  # Each file is read whole (by perl, which every Debian system has), its
  # comments, literals and preprocessor lines blanked, and cut into
  # statements at ";", "{" and "}", so that a declaration the formatter
  # wrapped over lines is read as one and a brace initialiser ends its
  # declarator; a declaration's declarators are cut at the commas outside
  # brackets. Each declarator whose name begins with an underscore (after
  # the type and any "*" or "&", before its array bounds, bit width or
  # initialiser) is listed. An extern declaration is left out: it names what
  # another library defines (the C library's own variables).
  read -r -d '' names_program <<'PERL' || true
use strict;
use warnings;
my $guard = qr/(?:return|delete|throw|case|default|goto|using|typedef|extern|co_return|co_yield|co_await|if|else|for|while|do|switch|class|struct|union|enum|namespace|friend|operator)\b/;
my $tail = qr/(?:\s*\[[^\]]*\])*(?:\s*:\s*\d+)?(?:\s*=[^=].*)?\s*/s;
my $first = qr/^\s*(?!$guard)[A-Za-z_][\w:<>,()*&\s]*?[\s*&>](\w+)$tail$/s;
my $more = qr/^[\s*&]*(\w+)$tail$/s;
my $unread = 0;
sub blank { (my $s = shift) =~ tr/\n/ /c; return $s }
# STATEMENT cut at its commas outside brackets, with the offset of each piece.
sub pieces {
    my ($statement) = @_;
    my (@pieces, $depth, $from);
    ($depth, $from) = (0, 0);
    while ($statement =~ /([(<\[])|([)>\]])|(,)/g) {
        if (defined $1) { $depth++ }
        elsif (defined $2) { $depth-- if $depth > 0 }
        elsif ($depth == 0) { push @pieces, [$from, substr($statement, $from, $-[0] - $from)]; $from = $+[0] }
    }
    push @pieces, [$from, substr($statement, $from)];
    return @pieces;
}
for my $file (@ARGV) {
    open(my $in, '<', $file) or do { warn "$file: $!\n"; $unread++; next };
    local $/;
    my $text = <$in> // '';
    close $in;
    $text =~ s{
        ^[ \t]*\#(?:[^\n]*\\\n)*[^\n]*
      | //[^\n]*
      | /\*.*?\*/
      | (?<!\w)(?:u8|u|U|L)?R"([^(\s]{0,16})\(.*?\)\1"
      | "(?:\\.|[^"\\\n])*"
      | (?<![0-9A-Fa-f])'(?:\\.|[^'\\\n])*'
    }{blank($&)}gmsex;
    $text =~ s{\[\[.*?\]\]|\b(?:public|protected|private)\s*:(?!:)}{blank($&)}gse;
    my $after = '';
    while ($text =~ /([^;{}]*)([;{}])/g) {
        my ($statement, $start, $end) = ($1, $-[1], $2);
        my @names;
        if ($statement =~ /^\s*,/) {
            # A declarator after one with a brace initialiser: "int a{1}, _b;".
            if ($after eq '}' && $end ne '}') {
                my @all = pieces($statement);
                for my $piece (@all[1 .. $#all]) {
                    push @names, [$start + $piece->[0] + $-[1], $1] if $piece->[1] =~ $more;
                }
            }
        } else {
            my @all = pieces($statement);
            if ($all[0][1] =~ $first) {
                push @names, [$start + $-[1], $1];
                for my $piece (@all[1 .. $#all]) {
                    push @names, [$start + $piece->[0] + $-[1], $1] if $piece->[1] =~ $more;
                }
            }
        }
        $after = $end;
        my %seen;
        for my $name (@names) {
            next unless $name->[1] =~ /^_/;
            my $line = 1 + (substr($text, 0, $name->[0]) =~ tr/\n//);
            next if $seen{$line}++;
            (my $shown = $statement) =~ s/\s+/ /g;
            $shown =~ s/^ | $//g;
            print "$file:$line: $shown\n";
        }
    }
}
exit($unread ? 2 : 0);
PERL
  listing="$(printf '%s\0' "${sources[@]}" | xargs -0 perl -e "$names_program" --)" ||
    fail "perl could not read the files (above); nothing was checked"
  bad=()
  [ -z "$listing" ] || mapfile -t bad <<<"$listing"
  report names "no variable or data member named _x" \
    "${#bad[@]} variables or data members are named with an underscore in front (reserved: _x, _X, __x); the house spelling of a member is x_"
fi

if wants test-tree; then
  # tests/A/B holding a test source (a test of any name, or its helpers) tests
  # code of the folder A/B, which must hold code of its own (not only
  # sub-folders).
  mapfile -t folders < <(files tests | tr '\0' '\n' | grep -E '\.(cpp|cc|cxx|c|h|hpp)$' | xargs -r -n 1 dirname | sort -u)
  bad=()
  for folder in "${folders[@]}"; do
    mirrored="${folder#tests/}"
    case "$mirrored" in support|support/*|layers|layers/*) continue ;; esac
    [ -d "$mirrored" ] && files "$mirrored" | tr '\0' '\n' | grep -E "^$mirrored/[^/]+\.(h|cpp|cc|c|proto|sh|py)$" >/dev/null ||
      bad+=("$folder: no code in $mirrored/")
  done
  report test-tree "all ${#folders[@]} test folders mirror a folder of code" \
    "${#bad[@]} test folders mirror no folder of code (a test of a class sits at tests/<the class's folder>/)"
fi

exit $status
