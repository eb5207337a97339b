tPRO tV ( tDET tN | tPN ) ( tP tDET tN )?
