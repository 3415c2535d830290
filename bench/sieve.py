# Integer loops over lists: a sieve of primes, prefix sums and a small fannkuch.
def sieve(n):
    flags = [True] * (n + 1)
    flags[0] = flags[1] = False
    i = 2
    while i * i <= n:
        if flags[i]:
            for j in range(i * i, n + 1, i):
                flags[j] = False
        i += 1
    return [i for i in range(n + 1) if flags[i]]

def fannkuch(n):
    perm1 = list(range(n))
    count = [0] * n
    max_flips = checksum = 0
    r = n
    sign = 1
    while True:
        while r != 1:
            count[r - 1] = r
            r -= 1
        perm = perm1[:]
        flips = 0
        k = perm[0]
        while k:
            perm[:k + 1] = perm[k::-1]
            flips += 1
            k = perm[0]
        if flips > max_flips:
            max_flips = flips
        checksum += flips * sign
        sign = -sign
        while True:
            if r == n:
                return checksum, max_flips
            p0 = perm1[0]
            for i in range(r):
                perm1[i] = perm1[i + 1]
            perm1[r] = p0
            count[r] -= 1
            if count[r] > 0:
                break
            r += 1

for n in range(1000, 3001, 250):
    primes = sieve(n)
acc = 0
prefix = [0] * len(primes)
for i in range(1, len(primes)):
    prefix[i] = prefix[i - 1] + (primes[i] - primes[i - 1]) * (i & 7)
for i in range(len(primes)):
    acc = (acc * 31 + (primes[i] << 3 >> 1) // 3 % 1009) & 0xFFFFFF
print(len(primes), primes[-1], prefix[-1], acc, fannkuch(9))
