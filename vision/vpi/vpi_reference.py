#!/usr/bin/python3
"""Independent references for the pre-image library tests.

  huffcost FILE     the optimal total Huffman code length in bits of the bytes
                    of FILE, by repeated joins of the two lightest weights
                    (heapq)
"""
import heapq
import sys
from collections import Counter


def main(argv):
    if argv[0] == "huffcost":
        with open(argv[1], "rb") as f:
            counts = Counter(f.read())
        heap = list(counts.values())
        heapq.heapify(heap)
        cost = 0
        while len(heap) > 1:
            joined = heapq.heappop(heap) + heapq.heappop(heap)
            cost += joined
            heapq.heappush(heap, joined)
        print(cost)
    else:
        sys.exit("unknown command " + argv[0])


if __name__ == "__main__":
    main(sys.argv[1:])
