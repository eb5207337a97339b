# Good sentence i: one of four shapes, its forms s<i>w<k>.  With poison,
# a poisoned sentence follows every 80th good one, each kind in turn.
BEGIN {
  shape[0] = "tPRO tV tDET tN"
  shape[1] = "tPN tV"
  shape[2] = "tDET tADJ tN tV tDET tN tP tDET tN"
  shape[3] = "tPRO tV tN tCO tPN tV"
  long = "the ( tDET ) man ( tN ) sees ( tV )"
  for (k = 0; k < 13; k++) long = long " a ( tDET ) dog ( tN ) with ( tP )"
  long = long " a ( tDET ) dog ( tN )"
  bad[0] = "x ( \"tN ) y ( tV )"
  bad[1] = "x ( tN [|0.5 ) y ( tV )"
  bad[2] = "x ( tN ) { never closed"
  bad[3] = "x ( tN ) /* never closed"
  bad[4] = "missing end"
  bad[5] = ""
  bad[6] = long
  bad[7] = "nul"
  bad[8] = "x\377\376 ( tN ) \303( ( tV \200 )"
  bad[9] = "%$@! ((( ]]] }}} |] [| \\"
  for (i = 1; i <= 800; i++) {
    n = split(shape[i % 4], t, " ")
    printf "##SDAG BEGIN\n"
    for (k = 1; k <= n; k++) printf "s%dw%d ( %s ) ", i, k, t[k]
    printf "\n##SDAG END\n"
    if (poison && i % 80 == 0) {
      j = (i / 80 - 1) % 10
      if (bad[j] == "missing end") printf "##SDAG BEGIN\nx ( tPN ) y ( tV )\n"
      else if (bad[j] == "nul") printf "##SDAG BEGIN\nx ( t%cN ) y%c ( tV )\n##SDAG END\n", 0, 0
      else printf "##SDAG BEGIN\n%s\n##SDAG END\n", bad[j]
    }
  }
}
