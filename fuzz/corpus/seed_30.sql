/* comment */ SELECT -- line
