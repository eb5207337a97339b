tPRO ) ) tV
tPRO ( tV
