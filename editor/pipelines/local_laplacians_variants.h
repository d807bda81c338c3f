// The 25 (remapping level, pyramid levels) pairs of the local-Laplacian
// family, as an X-macro: X(r, L) for each local_laplacians_<r>_<L>. L runs
// over 1 ... 10 and r over 0 ... max(0, L - 5).
#ifndef EDITOR_PIPELINES_LOCAL_LAPLACIANS_VARIANTS_H_
#define EDITOR_PIPELINES_LOCAL_LAPLACIANS_VARIANTS_H_

#define LOCAL_LAPLACIANS_VARIANTS(X)                                                              \
  X(0, 1)                                                                                         \
  X(0, 2)                                                                                         \
  X(0, 3)                                                                                         \
  X(0, 4)                                                                                         \
  X(0, 5)                                                                                         \
  X(0, 6) X(1, 6) X(0, 7) X(1, 7) X(2, 7) X(0, 8) X(1, 8) X(2, 8) X(3, 8) X(0, 9) X(1, 9) X(2, 9) \
      X(3, 9) X(4, 9) X(0, 10) X(1, 10) X(2, 10) X(3, 10) X(4, 10) X(5, 10)

#endif  // EDITOR_PIPELINES_LOCAL_LAPLACIANS_VARIANTS_H_
