<?xml version="1.0" encoding="UTF-8"?>
<!-- The entries of a day: an event with its time and location, a task with its due time,
     the overdue ones marked. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:template match="Event">
    <li class="entry event" data-uid="{@e_uid}" data-rid="{@e_rid}" data-start="{StartTime/@iso}">
      <xsl:if test="edit_command != ''">
        <xsl:attribute name="data-command"><xsl:value-of select="edit_command"/></xsl:attribute>
        <xsl:attribute name="title">Open</xsl:attribute>
      </xsl:if>
      <xsl:if test="StartTime and @e_allday != '1'">
        <span class="time"><xsl:call-template name="clock"><xsl:with-param name="t" select="StartTime"/></xsl:call-template></span>
        <xsl:text> </xsl:text>
      </xsl:if>
      <span class="summary"><xsl:value-of select="@e_Summary"/></span>
      <xsl:if test="@e_Location != ''">
        <div class="location"><xsl:value-of select="@e_Location"/></div>
      </xsl:if>
    </li>
  </xsl:template>

  <xsl:template match="Task">
    <li class="entry task" data-uid="{@e_uid}">
      <xsl:if test="edit_command != ''">
        <xsl:attribute name="data-command"><xsl:value-of select="edit_command"/></xsl:attribute>
        <xsl:attribute name="title">Open</xsl:attribute>
      </xsl:if>
      <xsl:if test="@overdue"><xsl:attribute name="data-overdue">true</xsl:attribute></xsl:if>
      <xsl:if test="DueTime">
        <span class="due">
          <xsl:value-of select="concat(DueTime/@date, '.', DueTime/@month, '. ', DueTime/@hour, ':', DueTime/@minute)"/>
        </span>
        <xsl:text> </xsl:text>
      </xsl:if>
      <span class="summary"><xsl:value-of select="@e_Summary"/></span>
    </li>
  </xsl:template>

</xsl:stylesheet>
