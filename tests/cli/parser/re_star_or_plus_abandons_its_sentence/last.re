tPRO tV
tPRO tV tN+
