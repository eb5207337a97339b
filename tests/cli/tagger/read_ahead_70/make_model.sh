# A model of 70 linear classes, each with a vector file of its own weights
# (so that a file given to the wrong class changes the scores), except:
# c5 and c6 share one file, c7 names a file twice (the second one counts),
# c8's file lies in a subfolder, c9 has no vector file (its bias alone),
# and c30 names one that another class names too.
mkdir -p m/sub
{
  echo 'field f0 { type = bsparse }'
  echo 'kernel k0 { type = linear fields = {f0} weights = {1} }'
  for i in $(seq 0 69); do echo "supervisor s$i { p = C$i clf = c$i }"; done
  for i in $(seq 0 69); do
    case $i in
      5 | 6) files="vecfile = {shared.parm}" ;;
      7) files="vecfile = {c6.parm} vecfile = {c7.parm}" ;;
      8) files="vecfile = {sub/c8.parm}" ;;
      9) files="" ;;
      30) files="vecfile = {c29.parm}" ;;
      *) files="vecfile = {c$i.parm}" ;;
    esac
    if [ "$i" -eq 9 ]; then
      echo "classifier c$i { bias = -1.$i }"
    else
      echo "classifier c$i { weights = {1} bias = -1.$i kernels = {k0} $files }"
    fi
  done
} >m/morka.parm
for i in $(seq 0 69); do
  f=m/c$i.parm
  [ "$i" -ne 8 ] || f=m/sub/c8.parm
  echo "vector a { type = weight field = 0 $((i + 1)) = 1.$i $((i + 71)) = -0.$i }" >"$f"
done
echo 'vector a { type = weight field = 0 6 = 2.5 7 = 2.25 }' >m/shared.parm
for i in $(seq 0 69); do echo "$((i + 1)) w${i}_1"; echo "$((i + 71)) v${i}_2"; done >dict.txt
