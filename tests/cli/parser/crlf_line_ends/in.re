tPRO tV ( tDET tN | tPN ) ( tP tDET tN )?
tPN tV {a \
comment} tDET \
 tN [|0.5|]
