tPN tV
tPRO { this comment is never closed
tDET tN tV
tPRO tV { a comment \
 continued on the next line } tDET tN
tDET { {nested} closed } tN tV
