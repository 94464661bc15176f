# Read by awk for tools/test.sh, not run: awk -f tools/lib/ctest-summary.awk LAST_TEST_LOG CONSOLE_LOG
# Shortens a CTest run for a person: each skip with its reason, each failure with its output, the
# figures tests report (their lines starting "report: "), each named by its group, then CTest's own
# summary line, then a line per group of tests. Groups come in one order, desktop, arm:, asan:,
# gp2x:, then any other name's prefix. Reads CTest's LastTest.log (every test's output), then its
# console log.
function groupOf(test) { return test ~ /^[A-Za-z0-9_]+:/ ? substr(test, 1, index(test, ":")) : "desktop:" }
BEGIN { split("desktop: arm: asan: gp2x:", known, " "); for (i = 1; i <= 4; i++) order[++groups] = known[i]; for (i = 1; i <= 4; i++) listed[known[i]] = 1 }
FNR == NR {
    if (match($0, /^[0-9]+\/[0-9]+ Test: /)) { name = substr($0, RLENGTH + 1); next }
    if ($0 == "Output:") { getline; inside = 1; output[name] = ""; previous = ""; next }
    if ($0 == "<end of output>") { inside = 0; next }
    if (inside) {
        output[name] = output[name] "    " $0 "\n"
        # A test's figures for a person, in a line of their own.
        if ($0 ~ /^report: /) { g = groupOf(name); report[g, ++reported[g]] = g " " substr($0, 9) }
        if (!(name in reason) && previous ~ /: Skipped$/) reason[name] = $0
        if (!(name in first) && $0 != "") first[name] = $0
        previous = $0
    }
    next
}
# A finished test on the console: "  3/250 Test  #3: name ......   Passed  0.01 sec".
match($0, /^ *[0-9]+\/[0-9]+ Test +#[0-9]+: /) {
    rest = substr($0, RLENGTH + 1)
    split(rest, words, " ")
    group = groupOf(words[1])
    if (!(group in listed)) { order[++groups] = group; listed[group] = 1 }
    ran[group]++
    if (rest ~ /\*\*\*Skipped|\*\*\*Not Run| Not Run /) skips_in[group]++
    else if (rest ~ / Passed /) passes_in[group]++
    else fails_in[group]++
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
    # A group's figures sorted, as tests running side by side finish in no fixed order.
    for (i = 1; i <= groups; i++) {
        g = order[i]
        for (j = 2; j <= reported[g]; j++) {
            line = report[g, j]
            for (k = j - 1; k >= 1 && report[g, k] > line; k--) report[g, k + 1] = report[g, k]
            report[g, k + 1] = line
        }
        for (j = 1; j <= reported[g]; j++) print report[g, j]
    }
    if (summary == "") summary = "no CTest summary: see the console log"
    print summary
    if (total != "") print total
    # Worded so that CTest's own line above stays the only summary.
    for (i = 1; i <= groups; i++) {
        g = order[i]
        if (!(g in ran)) continue
        printf "  %-8s %4d tests: passed %d, failed %d, skipped %d\n", g, ran[g], passes_in[g] + 0,
               fails_in[g] + 0, skips_in[g] + 0
    }
}
