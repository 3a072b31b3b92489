# Sourced by the layers' runners that take the names of their parts.
#   choose_parts "NAME..." [ARG...]   `parts` becomes the ARGs, or every NAME when there are
#                                     none; a name that is not among them ends the runner with
#                                     status 2 and the names on standard error
#   wanted NAME                       whether this part was asked for
choose_parts() {
  local known=() part name found
  read -ra known <<<"$1"
  shift
  parts=("$@")
  [ ${#parts[@]} -gt 0 ] || parts=("${known[@]}")
  for part in "${parts[@]}"; do
    found=0
    for name in "${known[@]}"; do
      [ "$part" = "$name" ] && found=1
    done
    if [ "$found" -eq 0 ]; then
      echo "unknown: $part; the names: ${known[*]}" >&2
      exit 2
    fi
  done
}

wanted() {
  local part
  for part in "${parts[@]}"; do
    [ "$part" = "$1" ] && return 0
  done
  return 1
}
