tPN _End_Of_Sentence_ tV
_End_Of_Sentence_ tPN tV
tPN tV _End_Of_Sentence_
