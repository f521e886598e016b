#!/bin/sh
# sitesweep4.sh: the crawler that sitebatch starts once per site.
#
#   sitesweep4.sh URL SELECTOR [--no-stealth] [--max_depth N] [--no-headless]
#
# Crawls URL with `taskhub --task crawl`, following the links that SELECTOR
# matches. Its own lines and taskhub's log go to standard output; a failure is
# explained on standard error. taskhub's JSON answer is kept in output/, beside
# the Markdown report and named after it (.json instead of .md).
#
# Exit status: 0 when the site was crawled (taskhub answered "success" and the
# start page was read), 1 when it was not, 2 on a usage error, 127 when taskhub
# cannot be found.
set -u

usage() {
  echo "usage: sitesweep4.sh URL SELECTOR [--no-stealth] [--max_depth N] [--no-headless]" >&2
  exit 2
}

[ $# -ge 2 ] || usage
url=$1
selector=$2
shift 2
max_depth=
headless=
while [ $# -gt 0 ]; do
  case $1 in
    --no-stealth) ;;
    --no-headless) ;;
    --max_depth)
      [ $# -ge 2 ] || usage
      case $2 in '' | *[!0-9]*) usage ;; esac
      max_depth=$2
      shift
      ;;
    *) usage ;;
  esac
  shift
done

# A window cannot open without a display; the crawl is what was asked for.
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "sitesweep4: no display (DISPLAY and WAYLAND_DISPLAY unset), crawling without a window"
  headless=--headless
fi

# taskhub beside this script (through a link to it), else on PATH.
here=$(dirname -- "$(readlink -f -- "$0")")
if [ -x "$here/taskhub" ]; then
  taskhub=$here/taskhub
elif taskhub=$(command -v taskhub); then
  :
else
  echo "sitesweep4: taskhub not found beside $here/ or on PATH" >&2
  exit 127
fi

# The answer is written beside the reports, so that keeping it is a rename.
mkdir -p output && result=$(mktemp output/.sitesweep4-XXXXXX) || exit 1
trap 'rm -f -- "$result"' EXIT
trap 'exit 1' HUP INT TERM

# The JSON answer goes to the file; taskhub's log lines (its standard error)
# become our standard output, so sitebatch logs them as progress, not errors.
# shellcheck disable=SC2069,SC2086 # the order is meant; $headless is one word or none
"$taskhub" --task crawl --url "$url" --selector "$selector" \
  ${max_depth:+--max_depth "$max_depth"} $headless --output-stdout-json 2>&1 >"$result"

# Named after the report when there is one; a failed crawl writes none.
report=$(grep -o ', "markdown_output_file": "[^"]*"' -- "$result" | tail -n 1)
report=${report#, \"markdown_output_file\": \"}
report=${report%\"}
kept=
if [ -s "$result" ]; then
  kept=${report%.md}
  [ -n "$kept" ] || kept=output/crawl_$(date +%Y%m%d_%H%M%S)_$$
  kept=$kept.json
  mv -f -- "$result" "$kept" || exit 1
  result=$kept
  trap - EXIT
fi

# A success answer is the crawl document itself (or a response whose status is
# "success"); any other status is a whole response. Every record ends with its
# "error" key, the start page's record first: null when the page was read.
# Quotes inside JSON texts are escaped, so ', "key": ' only matches a real key.
head=$(head -c 64 -- "$result")
case $head in
  '{"crawl_summary": '* | '{"status": "success"'*) ;;
  *)
    message=$(grep -o '"message": "\([^"\\]\|\\.\)*"' -- "$result" | head -n 1)
    message=${message#\"message\": \"}
    message=${message%\"}
    echo "sitesweep4: crawl of $url failed: ${message:-no answer from taskhub}${kept:+, result: $kept}" >&2
    exit 1
    ;;
esac
start_error=$(grep -o ', "error": \(null\|"\([^"\\]\|\\.\)*"\)' -- "$result" | head -n 1)
case $start_error in
  ', "error": null' | '') ;;
  *)
    start_error=${start_error#, \"error\": \"}
    start_error=${start_error%\"}
    echo "sitesweep4: start page of $url could not be read: $start_error, result: $kept" >&2
    exit 1
    ;;
esac
echo "sitesweep4: crawled $url${report:+, report: $report}, result: $kept"
