# lsb_release of Ubuntu 16.04
short=0; want=""
for a in "$@"; do
  case "$a" in
    --short) short=1 ;;
    --id) want="$want i" ;;
    --release) want="$want r" ;;
    --codename) want="$want c" ;;
    --description) want="$want d" ;;
    --all) want="i d r c" ;;
    -*) o=${a#-}
        while [ -n "$o" ]; do
          c=${o%"${o#?}"}; o=${o#?}
          case "$c" in s) short=1 ;; a) want="i d r c" ;; i|r|c|d) want="$want $c" ;; *) echo "Usage: lsb_release [options]" >&2; exit 2 ;; esac
        done ;;
  esac
done
[ -n "$want" ] || { echo "No LSB modules are available." >&2; exit 0; }
for w in $want; do
  case $w in
    i) [ $short = 1 ] && echo Ubuntu || printf 'Distributor ID:\tUbuntu\n' ;;
    d) [ $short = 1 ] && echo "Ubuntu 16.04.7 LTS" || printf 'Description:\tUbuntu 16.04.7 LTS\n' ;;
    r) [ $short = 1 ] && echo 16.04 || printf 'Release:\t16.04\n' ;;
    c) [ $short = 1 ] && echo xenial || printf 'Codename:\txenial\n' ;;
  esac
done
exit 0
