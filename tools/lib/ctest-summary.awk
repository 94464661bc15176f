# Shortens a CTest run for a person: each failure with its output, each skip with its reason, the
# figures tests report (their lines starting "report: "), then CTest's own summary line, then a
# line per group of tests (desktop, and each name's prefix such as
# arm:, asan:, gp2x:). Reads CTest's LastTest.log (every test's output), then its console log.
# awk -f tools/lib/ctest-summary.awk build/Testing/Temporary/LastTest.log CONSOLE_LOG
FNR == NR {
    if (match($0, /^[0-9]+\/[0-9]+ Test: /)) { name = substr($0, RLENGTH + 1); next }
    if ($0 == "Output:") { getline; inside = 1; output[name] = ""; previous = ""; next }
    if ($0 == "<end of output>") { inside = 0; next }
    if (inside) {
        output[name] = output[name] "    " $0 "\n"
        # A test's figures for a person, in a line of their own.
        if ($0 ~ /^report: /) reports[++reported] = (name ~ /^[A-Za-z0-9_]+:/ ? substr(name, 1, index(name, ":")) " " : "") substr($0, 9)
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
    group = words[1] ~ /^[A-Za-z0-9_]+:/ ? substr(words[1], 1, index(words[1], ":")) : "desktop"
    if (!(group in ran)) order[++groups] = group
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
    for (i = 1; i <= reported; i++) print reports[i]
    if (summary == "") summary = "no CTest summary: see the console log"
    print summary
    if (total != "") print total
    # Worded so that CTest's own line above stays the only summary.
    for (i = 1; i <= groups; i++) {
        g = order[i]
        printf "  %-8s %4d tests: passed %d, failed %d, skipped %d\n", g, ran[g], passes_in[g] + 0,
               fails_in[g] + 0, skips_in[g] + 0
    }
}
