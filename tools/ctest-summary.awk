# Shortens a CTest run for a person: each failure with its output, each skip with its reason, then
# CTest's own summary line. Reads CTest's LastTest.log (every test's output), then its console log.
# awk -f tools/ctest-summary.awk build/Testing/Temporary/LastTest.log CONSOLE_LOG
FNR == NR {
    if (match($0, /^[0-9]+\/[0-9]+ Test: /)) { name = substr($0, RLENGTH + 1); next }
    if ($0 == "Output:") { getline; inside = 1; output[name] = ""; previous = ""; next }
    if ($0 == "<end of output>") { inside = 0; next }
    if (inside) {
        output[name] = output[name] "    " $0 "\n"
        if (!(name in reason) && previous ~ /: Skipped$/) reason[name] = $0
        if (!(name in first) && $0 != "") first[name] = $0
        previous = $0
    }
    next
}
/^The following tests FAILED:/ { listing = "failed"; next }
/^The following tests did not run:/ { listing = "skipped"; next }
listing && match($0, /^\t *[0-9]+ - /) {
    test = substr($0, RLENGTH + 1)
    sub(/ \([^()]*\)$/, "", test)
    if (listing == "failed") failed[++failures] = test
    else skipped[++skips] = test
    next
}
/tests passed, .* tests failed out of / { summary = $0 }
/^Total Test time/ { total = $0 }
END {
    for (i = 1; i <= skips; i++) {
        t = skipped[i]
        why = (t in reason) ? reason[t] : first[t]
        printf "skipped %s: %s\n", t, why
    }
    for (i = 1; i <= failures; i++) {
        t = failed[i]
        printf "FAILED %s\n%s", t, (output[t] != "") ? output[t] : "    (no output: see the console log)\n"
    }
    if (summary == "") summary = "no CTest summary: see the console log"
    print summary
    if (total != "") print total
}
