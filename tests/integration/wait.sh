# Sourced by the integration scripts.
# waitFor FILE REGEX SECONDS: true once FILE holds a line matching REGEX, false after SECONDS.
waitFor() {
  local end=$((SECONDS + $3))
  while [ "$SECONDS" -le "$end" ]; do
    if grep -qE "$2" "$1" 2>/dev/null; then return 0; fi
    sleep 0.05
  done
  return 1
}
