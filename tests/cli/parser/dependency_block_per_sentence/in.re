tPN tV
tPN | | tV
tPRO tV
