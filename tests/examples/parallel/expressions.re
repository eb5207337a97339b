tPRO tV ( tDET tN | tPN )
% a comment line

tPN tV { a comment \
continued } tN
tPRO \
tV
tPN tXX
tPRO ( tV
tPN tV ( tP tDET tN )?
tPRO tV tN*
tPRO tV
