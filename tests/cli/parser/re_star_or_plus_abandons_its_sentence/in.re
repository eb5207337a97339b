tPRO tV
tPRO tV tN*
tPRO tV+ tN
tPRO tV tN
