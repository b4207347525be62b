# Each mask skips what it names and nothing beside it: a folder mask not the
# folder below, a tree mask not a neighbour sharing its prefix, an extension
# mask not another file of the folder.
exit_code 0
no_leaks
for f in private/a.txt cache/deep/c.txt logs/e.log; do
  has_line "^  skipped +/${f//./\\.}  \\(excluded by the settings\\)\$"
  untouched "$f"
done
for f in private/sub/b.txt cachet/d.txt logs/f.txt public/g.txt; do
  has_line "^  cured +/${f//./\\.}  \\(Test\\.Pattern; backed up first\\)\$"
  cured "$f"
done
has_line '^  skipped, excluded by the settings +3$'
