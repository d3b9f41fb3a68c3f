# Reference numbers of the signed-rank and sign tests, printed once and kept as constants.
# Run: Rscript tests/statanalyses/make_reference.R   (Debian package r-base-core)
options(digits = 15)
# Signed-rank sum S = sum of +-k; W+ (the sum of positive ranks) = (S + n(n+1)/2) / 2.
cdfS <- function(s, n) psignrank(floor((floor(s) + n * (n + 1) / 2) / 2), n)
cat("n 4, P(S <= 4):", cdfS(4, 4), " P(S >= 4):", 1 - cdfS(3, 4), "\n")
x <- c(12, 15, 11, 18, 14, 16, 13, 17, 19, 10)
y <- x + c(2, 4, 1, 7, -3, 6, 8, 5, 9, 10)
print(wilcox.test(y, x, paired = TRUE, exact = TRUE, alternative = "greater"))
cat("n 10: P(S >= 49):", 1 - cdfS(48, 10), "\n")
# Lower bounds: the largest whole w <= -1 with P(S <= w) < a, plus one.
bound <- function(n, a) { w <- 0; repeat { w <- w - 1; if (cdfS(w, n) < a) break }; w + 1 }
for (n in c(4, 10, 20, 50)) cat("n", n, "bounds 5%:", bound(n, 0.05), bound(n, 0.025), "\n")
cat("binomial 11 trials, P(X >= 9):", 1 - pbinom(8, 11, 0.5), "\n")
