.p816
.segment "CODE87"
